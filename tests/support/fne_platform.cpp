/*
 * Gives a test its own view of the e-invoice platform. FneEnvironment keeps a stack of ScopedEnv
 * guards: it starts by clearing each FNE_* variable, and each set pushes one more guard.
 * LocalFnePlatform aims those variables at a FakeHttpServer on loopback and sets what its signing
 * path answers. Two helpers add a shop and a client that carry the fields certification needs.
 */
#include "support/fne_platform.h"

#include "services/boutique_service.h"
#include "services/client_service.h"
#include "support/workshop_rows.h"

namespace support {

FneEnvironment::FneEnvironment()
{
    // A guard given nullptr clears the variable for the test, and it restores the earlier value
    // when it is popped.
    for (const char* name : {"FNE_MODE", "FNE_API_KEY", "FNE_BASE_URL", "FNE_NCC", "FNE_CODE_EXONERATION",
             "FNE_TAUX_TAXE", "FNE_CHEMIN_CERTIFICATION"})
        m_variables.push_back(std::make_unique<ScopedEnv>(name, nullptr));
}

FneEnvironment::~FneEnvironment()
{
    // Latest first, so that a variable set twice gets back the value it had before the test.
    while (!m_variables.empty())
        m_variables.pop_back();
}

void FneEnvironment::set(const char* name, const std::string& value)
{
    // A new guard is pushed even when the name already has one, so the later guard restores the
    // value the earlier guard set. Popping in reverse then unwinds back to the machine's value.
    m_variables.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
}

LocalFnePlatform::LocalFnePlatform(const std::string& api_key)
{
    // server is declared after env, so both exist when this body runs and base_url already has the
    // port. On destruction the server stops before the variables are restored.
    env.set("FNE_MODE", "test");
    env.set("FNE_API_KEY", api_key);
    env.set("FNE_BASE_URL", server.base_url() + "/ws");
}

void LocalFnePlatform::answer(int status, std::string body)
{
    // Registering again for the same method and path replaces the earlier response.
    server.answer("POST", SIGN_PATH, FakeResponse{.status = status, .body = std::move(body)});
}

std::vector<RecordedRequest> LocalFnePlatform::sign_requests() const
{
    return server.requests_to(SIGN_PATH);
}

records::Boutique add_certifiable_shop()
{
    return add_boutique(boutique_service::BoutiqueCreate{
        {.nom = "Plateau", .pays = "CI", .fne_etablissement = "ORVA Plateau", .fne_point_vente = "Caisse 1"}});
}

records::Client add_certifiable_client(std::optional<std::int64_t> boutique_id)
{
    return create_client(client_service::ClientCreate{.nom = "Koné", .prenom = "Awa", .phone = "0707070707",
        .email = "awa@exemple.ci", .boutique_id = boutique_id});
}

} // namespace support
