/*
 * Sends the automatic "prêt" message away from the request's thread. after_status_change queues a
 * repair id when a repair has just become "prêt" in a shop whose prevenir_pret_auto flag is set.
 * enqueue starts a sender thread only when none is running, and drain empties the queue, opening a
 * fresh session for each message. The mutex guards the deque, the sending flag and the thread
 * handle, and wait_until_sent blocks until drain has cleared sending.
 */
#include "services/ready_notices.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/logging.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/notification_service.h"
#include "services/repair_service.h"

namespace ready_notices {

namespace {

constexpr const char* LOGGER = "orva.notifications";
constexpr std::string_view READY = "prêt";

/// The repairs waiting for their message, and the one thread that sends them while there are some.
struct Queue {
    std::mutex mutex;
    std::condition_variable emptied;
    std::deque<std::int64_t> repair_ids;
    // Set by enqueue when it starts a thread and cleared by drain once the queue is empty, both
    // under the mutex, so at most one sender runs at a time.
    bool sending = false;
    std::thread thread;

    // Joins the last sender when the static queue is destroyed at program exit.
    ~Queue()
    {
        if (thread.joinable())
            thread.join();
    }
};

Queue& queue()
{
    // A function-local static, built on the first call, shared by every caller and by the sender
    // thread.
    static Queue instance;
    return instance;
}

/// The repair's message, when it is still ready by the time its turn comes.
void send_ready_message(std::int64_t repair_id)
{
    // A session of its own, because this runs on the sender thread and not on the request's.
    db::Session session;
    const std::optional<records::Repair> repair = repair_service::find_repair(session, repair_id);
    // The status is read again at the message's turn: a repair that has left "prêt", or has been
    // deleted, since it was queued gets no message.
    if (!repair || repair->status != READY)
        return;
    const records::NotificationLog log = notification_service::send_notification(session,
        notification_service::Notification{.client_id = repair->client_id, .repair_id = repair->id,
            .message = notification_service::repair_status_message(session, *repair)});
    core::logger(LOGGER)->info("Message « prêt » automatique de la réparation {} : {}", repair->reference,
        log.success ? "envoyé" : "échec");
}

void drain(Queue& q)
{
    std::unique_lock lock(q.mutex);
    while (!q.repair_ids.empty()) {
        const std::int64_t repair_id = q.repair_ids.front();
        q.repair_ids.pop_front();
        // The mutex is released while the message is sent, so enqueue can push ids meanwhile; this
        // same loop picks them up before it stops.
        lock.unlock();
        // A failed message is only logged, so the ids behind it are still sent and the thread
        // still reaches the reset of sending.
        try {
            send_ready_message(repair_id);
        } catch (const std::exception& e) {
            core::logger(LOGGER)->error("Message « prêt » automatique de la réparation #{} impossible : {}",
                repair_id, e.what());
        }
        lock.lock();
    }
    // Cleared under the lock and only once the deque is empty, so the next enqueue sees no sender
    // running and starts a new thread.
    q.sending = false;
    q.emptied.notify_all();
}

void enqueue(std::int64_t repair_id)
{
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    q.repair_ids.push_back(repair_id);
    if (q.sending)
        return;
    if (q.thread.joinable())
        q.thread.join();  // the previous sender has emptied the queue: it only has to return
    q.sending = true;
    // The lambda captures the static queue by reference, which lives until program exit.
    q.thread = std::thread([&q] { drain(q); });
}

} // namespace

bool enabled_for(db::Session& session, std::int64_t boutique_id)
{
    SQLite::Statement query = session.prepare("SELECT prevenir_pret_auto FROM boutiques WHERE id = :id");
    db::bind(query, ":id", boutique_id);
    // An unknown shop yields no row, hence false.
    return query.executeStep() && db::read_bool(query.getColumn(0));
}

core::Outcome<> set_enabled(db::Session& session, std::int64_t boutique_id, bool enabled, std::int64_t author_id)
{
    db::Transaction tx(session);
    SQLite::Statement update =
        session.prepare("UPDATE boutiques SET prevenir_pret_auto = :enabled WHERE id = :id");
    db::bind(update, ":enabled", enabled);
    db::bind(update, ":id", boutique_id);
    // No row changed means no such shop: the refusal comes before the journal entry and the
    // commit.
    if (update.exec() == 0)
        return core::refuse("Boutique introuvable");
    audit::log(audit::Entry{.action = "boutique.ready_notice", .user_id = author_id, .entity = "boutique",
                   .entity_id = boutique_id, .details = std::string(enabled ? "activé" : "désactivé")},
        &session);
    tx.commit();
    return core::accept(enabled ? "Message « prêt » automatique activé" : "Message « prêt » automatique désactivé");
}

void after_status_change(db::Session& session, std::string_view previous_status, const records::Repair& repair)
{
    // Only a move into "prêt" counts: a repair already "prêt" before the change, or one with no
    // shop, gets nothing.
    if (previous_status == READY || repair.status != READY || !repair.boutique_id)
        return;
    if (enabled_for(session, *repair.boutique_id))
        enqueue(repair.id);
}

void wait_until_sent()
{
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    // Returns at once when no sender is running.
    q.emptied.wait(lock, [&q] { return !q.sending; });
}

} // namespace ready_notices
