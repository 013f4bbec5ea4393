/*
 * Holds the non-template helpers that turn service outcomes into HTTP answers: the refusal-status
 * rule, the 422 for validators that return only a message, the {"ok", "message"} answer with its
 * documented shape, and the 404 throw.
 */
#include "api/outcomes.h"

#include "api/schema.h"
#include "core/text.h"

namespace api {

namespace {

struct OkMessage {
    bool ok = true;
    std::string message;
};

const OutputSchema<OkMessage> OK_MESSAGE("OkMessage", {{"ok", &OkMessage::ok}, {"message", &OkMessage::message}});

} // namespace

int refusal_status(std::string_view message, Refusal rule)
{
    // The message is lower-cased first, so "Introuvable" and "INTROUVABLE" also give 404.
    if (rule == Refusal::ByMessage && core::to_lower_utf8(message).find("introuvable") != std::string::npos)
        return 404;
    return 400;
}

void validated(const std::optional<std::string>& refusal)
{
    if (refusal)
        web::refuse_input({"body"}, *refusal, "value_error");
}

web::Response ok_message(std::string message)
{
    return answer(OK_MESSAGE, OkMessage{.message = std::move(message)});
}

const web::SchemaDoc& ok_message_doc()
{
    return OK_MESSAGE.doc();
}

void not_found(std::string detail)
{
    throw web::HttpError(404, std::move(detail));
}

} // namespace api
