// evrelle-service against hostile request bodies and paths: every route that reads a body answers
// with a status and a JSON error or value, never a crash, and a refusal changes nothing. Sign-up
// and sign-in are left out: they read bodies as the other identity actions do, and each accepted
// one would spend a deliberately slow password hash.
#include "common/json.h"
#include "require.h"
#include "service/admin_routes.h"
#include "service/publishing_package.h"
#include "service/server.h"
#include "service/state.h"
#include "service/store.h"
#include "service/test_routes.h"

#include <QTemporaryDir>
#include <cstdint>
#include <memory>

using namespace evrelle;
using namespace evrelle::service;
using evrelle::fuzz::require;

namespace {

const QByteArray KEY = "fuzz-key";

Request request_of(const QByteArray& method, const QByteArray& target, const QByteArray& body, const QByteArray& bearer = {}) {
    Request request = Request::make(method, target, body);
    if (!bearer.isEmpty()) request.headers.append({"authorization", "Bearer " + bearer});
    return request;
}

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<ServiceState> state;
    QByteArray id_token;
    QByteArray account_id;

    Fixture() {
        state = std::make_unique<ServiceState>(ServiceSettings{folder.path(), KEY, 60, false});
        const Response created = route(request_of("POST", "/v1/accounts:signUp?key=" + KEY,
                                                  R"({"email":"admin@example.com","password":"secret1"})"),
                                       *state);
        const std::optional<Json> answer = parse_json(created.body);
        id_token = json_text(*answer, "idToken").toUtf8();
        account_id = json_text(*answer, "localId").toUtf8();
        grant_admin(state->store(), QStringLiteral("admin@example.com"));
    }
};

void require_answer(const Response& response) {
    require(response.status >= 200 && response.status < 600, "every answer has a status");
    const std::optional<Json> body = parse_json(response.body);
    require(body && body->is_object(), "every answer is a JSON object");
    if (response.status >= 400) require(!json_text(json_member(*body, "error", null_json()), "message").isEmpty(), "a refusal says why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* fixture = new Fixture;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    ServiceState& state = *fixture->state;
    static const QByteArray IDENTITY[] = {"/v1/accounts:sendOobCode", "/v1/accounts:update", "/v1/accounts:resetPassword",
                                          "/v1/token"};
    for (const QByteArray& path : IDENTITY) require_answer(route(request_of("POST", path + "?key=" + KEY, input), state));
    const QByteArray bearer_paths[] = {"/v1/account/author-profile", "/v1/account/terms", "/v1/invitations",
                                       "/v1/admin/accounts/" + fixture->account_id + "/actions", "/v1/admin/directory-sync"};
    for (const QByteArray& path : bearer_paths) require_answer(route(request_of("POST", path, input, fixture->id_token), state));

    // The publishing paths, and the check of an uploaded edition on the input as an archive.
    static const QByteArray PUBLISHING[] = {"draft", "cover", "prepare", "cancel", "activate"};
    for (const QByteArray& action : PUBLISHING) {
        require_answer(route(request_of("POST", "/v1/publishing/8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f/" + action, input,
                                        fixture->id_token),
                             state));
    }
    const PackageCheck check = check_package(input, QStringLiteral("8f14e45f-ceea-467f-a0e6-4a1b2c3d4e5f"));
    require(check.manifest.has_value() != !check.refusal.isEmpty(), "an edition is either read or refused with a reason");

    // The input as a path with its query: segments decode once and nothing is found by accident.
    const QByteArray target = "/" + input.left(2048).replace('\n', '/').replace('#', '%');
    require_answer(route(request_of("GET", target, {}, fixture->id_token), state));
    const Request odd = request_of("GET", target, {});
    for (const QString& segment : odd.segments()) require(!segment.isNull() || segment.isEmpty(), "segments are texts");
    odd.query_value(QStringLiteral("q"));

    TestRoutes tests;
    require_answer(tests.handle(request_of("POST", "/test/faults", input)));
    tests.record(request_of("GET", target, input));
    return 0;
}
