// The identity side of evrelle-service, through HTTPS as a client meets it: sign-up and sign-in
// refusals, e-mail codes, the token exchange with rotation, reuse and replay.
#include "common/json.h"
#include "raw_client.h"
#include "service/http.h"
#include "service/identity.h"
#include "service_test_support.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Signs accounts up and in at a running service and compares its answers with the expected
// messages and waits. Plain calls go through service.identity, attempt_from opens one connection
// from a chosen loopback address, and ProxiedSignIns keeps many going with clients named by a
// proxy. The tests of delays rest on the service's login_failures table: wrong passwords fill it,
// and edit_store shifts its times or copies its rows, so that a minute can pass without waiting
// for it. Steps within such a test build on the failures left by earlier ones and cannot be
// reordered.
TEST(ServiceIdentity, SignUpAndSignInAnswerTheIdentityKeys) {
    TestService service;
    ASSERT_TRUE(service.running());
    // Sent with outer spaces and capitals; the answer must hold the address trimmed and in lower
    // case.
    const ServiceAnswer created = service.identity(QStringLiteral("signUp"), credentials(QStringLiteral("  Ann@Example.COM "), QStringLiteral("secret1")));
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    const Json answer = created.json();
    EXPECT_EQ(json_text(answer, "email"), QStringLiteral("ann@example.com"));
    for (const char* key : {"idToken", "refreshToken", "localId", "expiresIn"}) EXPECT_FALSE(json_text(answer, key).isEmpty()) << key;

    struct Case {
        const char* action;
        const char* email;
        const char* password;
        // The whole error message, not just its first word: WEAK_PASSWORD carries its explanation
        // after the colon.
        const char* key;
    };
    // The rows run against the one account made above. A different case or a trailing space still
    // counts as the same address, hence EMAIL_EXISTS, and five5 is one character short of six. A
    // wrong password and an unknown address share one key, so the answer does not tell whether an
    // account exists.
    const Case cases[] = {
        {"signUp", "ann@example.com", "secret1", "EMAIL_EXISTS"},
        {"signUp", "ANN@example.com ", "secret1", "EMAIL_EXISTS"},
        {"signUp", "ann@example", "secret1", "INVALID_EMAIL"},
        {"signUp", "a n@example.com", "secret1", "INVALID_EMAIL"},
        {"signUp", "ann@.com", "secret1", "INVALID_EMAIL"},
        {"signUp", "bob@example.com", "five5", "WEAK_PASSWORD : Password should be at least 6 characters"},
        {"signInWithPassword", "ann@example.com", "wrong-password", "INVALID_LOGIN_CREDENTIALS"},
        {"signInWithPassword", "nobody@example.com", "secret1", "INVALID_LOGIN_CREDENTIALS"},
    };
    for (const Case& item : cases) {
        const ServiceAnswer refused = service.identity(QString::fromLatin1(item.action),
                                                       credentials(QString::fromLatin1(item.email), QString::fromLatin1(item.password)));
        EXPECT_EQ(refused.status, 400) << item.action << " " << item.email;
        EXPECT_EQ(refused.message(), QString::fromLatin1(item.key)) << item.action << " " << item.email;
    }
    // Six characters are counted as characters, not bytes.
    EXPECT_EQ(service.identity(QStringLiteral("signUp"), credentials(QStringLiteral("cy@example.com"), QStringLiteral("ééééé"))).message(),
              QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    const ServiceAnswer signed_in = service.identity(QStringLiteral("signInWithPassword"),
                                                     credentials(QStringLiteral("ANN@example.com"), QStringLiteral("secret1")));
    ASSERT_EQ(signed_in.status, 200);
    // An equal localId shows that the other spelling reached the account made above.
    EXPECT_EQ(json_text(signed_in.json(), "localId"), json_text(answer, "localId"));

    // The e-mail address and password are right, so this refusal can come from the key alone.
    const ServiceAnswer wrong_key = service.call("POST", QStringLiteral("/v1/accounts:signInWithPassword?key=other"),
                                                 QByteArray::fromStdString(credentials(QStringLiteral("ann@example.com"), QStringLiteral("secret1")).dump()));
    EXPECT_EQ(wrong_key.status, 400);
    EXPECT_EQ(service.call("POST", QStringLiteral("/v1/accounts:signUp"), "{}").status, 400);
}

// Sign-in attempts from one address, as RawClient sends them; the answer's error message, empty
// when the sign-in succeeded.
struct SignInAttempt {
    QString message;
    // Empty when the answer had no Retry-After header; toInt() then gives 0, which fails the
    // checks for at least 1.
    QByteArray retry_after;
};

// Makes one sign-in over a connection of its own, opened from the address `from`, which is how a
// test plays several clients. It returns once the answer is there or WAIT_MS has run out; a
// time-out counts as a test failure.
SignInAttempt attempt_from(const TestService& service, const QString& from, const QString& email, const QString& password) {
    RawClient client(service, true, from);
    const QByteArray body = QByteArray::fromStdString(credentials(email, password).dump());
    // Content-Length counts bytes, so it is taken from the encoded body and not from the strings.
    client.send(request_head("POST", sign_in_target(service), {"Content-Length: " + QByteArray::number(body.size()), "Connection: close"}) + body);
    EXPECT_TRUE(wait_until([&] { return client.answered(); }, WAIT_MS));
    // Only the head is searched, in lower case, because header names may come in any case and the
    // body could hold the same text.
    const QByteArray head = client.received().left(client.received().indexOf("\r\n\r\n")).toLower();
    const qsizetype at = head.indexOf("retry-after:");
    // 12 is the length of "retry-after:"; the value runs from there to the end of its line, so
    // "retry-after: 2" gives "2".
    return SignInAttempt{client.message(), at < 0 ? QByteArray() : head.mid(at + 12, head.indexOf('\r', at) - at - 12).trimmed()};
}

TEST(ServiceIdentity, FailuresOfOneAddressSlowTheNextTriesWithoutRefusingTheOwner) {
    TestService service;
    service.sign_up(QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
    const QString here = QStringLiteral("127.0.0.1");
    const QString ann = QStringLiteral("ann@example.com");
    for (int attempt = 0; attempt < 10; ++attempt) {
        EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("guess-%1").arg(attempt)).message, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    // Ten wrong passwords on this computer, then the owner's right one: signed in.
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("secret1")).message, QString());
    // Past ten, each failure makes the next try wait, and the answer says how long.
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("guess-10")).message, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    // Moved ahead, so that a slow machine cannot outwait the two seconds before the next try.
    edit_store(service, "UPDATE login_failures SET at = at + 30");
    // The right password now meets the wait. The success above did not clear the ten earlier
    // failures: guess-10 is the eleventh, and a single failure would not have caused a delay.
    const SignInAttempt waiting = attempt_from(service, here, ann, QStringLiteral("secret1"));
    EXPECT_EQ(waiting.message, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_GE(waiting.retry_after.toInt(), 1) << waiting.retry_after.toStdString();
    // The log line may come later than the answer, so it is waited for.
    EXPECT_TRUE(wait_until([&] { return service.log().contains("sign-in attempts delayed"); }, WAIT_MS));
    // Another address is not affected; once the wait has passed, the right password signs in.
    service.sign_up(QStringLiteral("bob@example.com"), QStringLiteral("secret2"));
    EXPECT_EQ(attempt_from(service, here, QStringLiteral("bob@example.com"), QStringLiteral("secret2")).message, QString());
    edit_store(service, "UPDATE login_failures SET at = at - 33");
    // The failures were moved 30 s ahead and now 33 s back, which leaves them 3 s older than they
    // were: just past the two-second wait.
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("secret1")).message, QString());
    // Many failures never wait longer than a minute and a half.
    edit_store(service, "INSERT INTO login_failures(email, client, at) SELECT email, client, at FROM login_failures "
                        "UNION ALL SELECT email, client, at FROM login_failures");
    // UNION ALL keeps duplicates, so the INSERT added two copies of each row and the failures have
    // tripled. The wait must still stay within 90 s.
    const SignInAttempt longest = attempt_from(service, here, ann, QStringLiteral("secret1"));
    EXPECT_EQ(longest.message, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_LE(longest.retry_after.toInt(), 90);
    edit_store(service, "UPDATE login_failures SET at = at - 91");
    // 91 s is one more than the longest wait, so the result does not depend on how long the wait
    // had become.
    EXPECT_EQ(attempt_from(service, here, ann, QStringLiteral("secret1")).message, QString());
}

TEST(ServiceIdentity, AGuesserChangingAddressesIsSlowedPerAccountAndTheOwnerOnlyWaits) {
    // Loopback only, so no rule per client applies: each of 127/8 is a fresh client.
    TestService service;
    const QString ann = QStringLiteral("ann@example.com");
    service.sign_up(ann, QStringLiteral("secret1"));
    for (int index = 0; index < 31; ++index) {
        const QString from = QStringLiteral("127.0.%1.%2").arg(index / 100).arg(2 + index % 100);
        EXPECT_EQ(attempt_from(service, from, ann, QStringLiteral("guess-%1").arg(index)).message,
                  QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    // Moved ahead, so that a slow machine cannot outwait the delay before the next try.
    edit_store(service, "UPDATE login_failures SET at = at + 30");
    // This client has not tried before and the password is right, so the refusal can only come
    // from the failures of the whole account.
    const SignInAttempt waiting = attempt_from(service, QStringLiteral("127.0.9.9"), ann, QStringLiteral("secret1"));
    EXPECT_EQ(waiting.message, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_GE(waiting.retry_after.toInt(), 1);
    EXPECT_LE(waiting.retry_after.toInt(), 90);
    // Once the delay has passed, the right password signs in from anywhere.
    edit_store(service, "UPDATE login_failures SET at = at - 121");
    // 30 s ahead and 121 s back leave the failures 91 s older, beyond the 90 s checked above.
    EXPECT_EQ(attempt_from(service, QStringLiteral("127.0.9.9"), ann, QStringLiteral("secret1")).message, QString());
}

// Sign-ins through a trusted proxy naming each client, `parallel` at once, each over a connection of
// its own: the answers' error messages, empty for a sign-in that succeeded.
class ProxiedSignIns {
public:
    // Only a reference is kept, so the service must outlive this object.
    explicit ProxiedSignIns(const TestService& service) : service_(service) {}

    // Keeps `parallel` sign-ins in flight, each from the next of `clients`, until `seconds` passed.
    QStringList run(const QStringList& clients, const QString& email, int parallel, int seconds,
                    const std::function<void()>& meanwhile = {}) {
        QStringList messages;
        // The two vectors go together: sent[i] tells whether flight[i] has had its request. Every
        // push and erase must touch both, or a request would be sent twice or not at all.
        std::vector<std::unique_ptr<RawClient>> flight;
        std::vector<bool> sent;
        QElapsedTimer clock;
        clock.start();
        int next = 0;
        // Once the time is up no new connection is opened, but the loop goes on until those in
        // flight have ended, so each one opened adds one message to the result.
        while (clock.elapsed() < seconds * 1000 || !flight.empty()) {
            while (clock.elapsed() < seconds * 1000 && int(flight.size()) < parallel) {
                // Takes the clients in rotation. The list must not be empty, as its size is the
                // divisor.
                flight.push_back(open(clients[next++ % clients.size()]));
                sent.push_back(false);
            }
            // The condition also does the sending: a connection gets its request on the first pass
            // that finds it ready. The wait ends as soon as one connection is answered or closed,
            // so its place can be filled without waiting for the rest.
            EXPECT_TRUE(wait_until([&] {
                for (size_t index = 0; index < flight.size(); ++index) {
                    if (!sent[index] && flight[index]->ready()) {
                        send(*flight[index], email, QStringLiteral("guess-%1").arg(guesses_++));
                        sent[index] = true;
                    }
                    if (flight[index]->answered() || flight[index]->closed()) return true;
                }
                return false;
            }, WAIT_MS));
            // Erasing moves the later entries down, so the index stays put after an erase;
            // advancing it would skip the next connection.
            for (size_t index = 0; index < flight.size();) {
                if (flight[index]->answered() || flight[index]->closed()) {
                    // "closed" is neither of the two messages that the test below counts, so a
                    // dropped connection shows up in its sum.
                    messages.append(flight[index]->answered() ? flight[index]->message() : QStringLiteral("closed"));
                    flight.erase(flight.begin() + qsizetype(index));
                    sent.erase(sent.begin() + qsizetype(index));
                } else {
                    ++index;
                }
            }
            // Runs on this same thread between two rounds: as long as it lasts, the loop opens and
            // sends no guess, though the clock goes on.
            if (meanwhile) meanwhile();
        }
        return messages;
    }

    // One sign-in (or another identity action) from `client`: its answer's error message and Retry-After.
    std::pair<QString, int> once(const QString& client, const QString& email, const QString& password,
                                 const QString& action = QStringLiteral("signInWithPassword")) {
        const std::unique_ptr<RawClient> raw = open(client);
        EXPECT_TRUE(wait_until([&] { return raw->ready() || raw->closed(); }, WAIT_MS));
        send(*raw, email, password, action);
        EXPECT_TRUE(wait_until([&] { return raw->answered() || raw->closed(); }, WAIT_MS));
        const QByteArray head = raw->received().left(raw->received().indexOf("\r\n\r\n")).toLower();
        const qsizetype at = head.indexOf("retry-after:");
        // 0 stands for a missing header, which the owner's loop below takes as a reason to stop.
        const int retry = at < 0 ? 0 : head.mid(at + 12, head.indexOf('\r', at) - at - 12).trimmed().toInt();
        return {raw->message(), retry};
    }

private:
    std::unique_ptr<RawClient> open(const QString& client) {
        // No local address is chosen here; the text from proxy_v1_from is what names the client to
        // the service.
        return std::make_unique<RawClient>(service_, true, QString(), proxy_v1_from(client));
    }
    void send(RawClient& raw, const QString& email, const QString& password,
              const QString& action = QStringLiteral("signInWithPassword")) {
        const QByteArray body = QByteArray::fromStdString(credentials(email, password).dump());
        const QString target = QStringLiteral("/v1/accounts:%1?key=%2").arg(action, service_.api_key());
        raw.send(request_head("POST", target, {"Content-Length: " + QByteArray::number(body.size()), "Connection: close"}) + body);
    }

    const TestService& service_;
    // Runs on over all calls of run(), so no guessed password is repeated.
    int guesses_ = 0;
};

TEST(ServiceIdentity, APatientGuesserNeverLocksTheOwnerOutLongerThanTheDelay) {
    // Delays of at most 2 s, so that a few seconds of guessing meet many of them.
    constexpr int LONGEST = 2;
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--proxy-from"), QStringLiteral("127.0.0.1"),
                                                       QStringLiteral("--test-max-try-delay"), QString::number(LONGEST)}});
    ASSERT_TRUE(service.running());
    const QString ann = QStringLiteral("ann@example.com");
    // Every connection from 127.0.0.1 comes through the proxy.
    ProxiedSignIns sign_ins(service);
    // The sign-up goes through the proxy too, from a client that takes no further part. An empty
    // message means that it succeeded.
    ASSERT_EQ(sign_ins.once(QStringLiteral("203.0.113.5"), ann, QStringLiteral("correct horse"), QStringLiteral("signUp")).first, QString());
    QStringList guessers;
    for (int index = 10; index < 18; ++index) guessers.append(QStringLiteral("192.0.2.%1").arg(index));

    struct Owner {
        const char* where;
        const char* client;
        int seconds_at_most;  // 0: at the first try
    };
    // The first owner shares no network with the guessers. The second sits in their /24 without a
    // failure of its own and may have to wait, up to 4 s with LONGEST at 2.
    const Owner owners[] = {
        {"in another network", "198.51.100.7", 0},
        {"beside the guesser, never failed", "192.0.2.200", LONGEST + 2},
    };
    std::vector<int> owner_waits;
    int owner = 0;
    QElapsedTimer since_start;
    since_start.start();
    // Eight guessing at once for a few seconds; meanwhile the owner signs in from each place in turn,
    // following Retry-After like the program does.
    const QStringList answers = sign_ins.run(guessers, ann, 8, 8, [&] {
        // The first owner starts after 2 s and the second after 5 s, both within the 8 s of
        // guessing. Once both have had their turn, the callback returns at once.
        if (owner >= int(std::size(owners)) || since_start.elapsed() < 2000 + owner * 3000) return;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const auto [message, retry] = sign_ins.once(QString::fromLatin1(owners[owner].client), ann, QStringLiteral("correct horse"));
            // Only a proper delay, with a Retry-After of 1 or 2, leads to another try, and only
            // during the first 5 s. Everything else ends the loop, and there anything but a
            // success fails the test.
            if (message.isEmpty() || message != QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER") || retry < 1 || retry > LONGEST ||
                waited.elapsed() > (LONGEST + 3) * 1000) {
                EXPECT_EQ(message, QString()) << owners[owner].where;
                break;
            }
            QElapsedTimer pause;
            pause.start();
            wait_until([&] { return pause.elapsed() >= retry * 1000; }, (LONGEST + 1) * 1000);
        }
        // Whole seconds, rounded down: a sign-in that took 0.9 s counts as 0. A bound of 0 thus
        // rules out even one delay, since the shortest pause is 1 s.
        owner_waits.push_back(int(waited.elapsed() / 1000));
        ++owner;
    });
    // Without this check an owner who never got a turn would go unnoticed, as the loop below
    // covers only the waits recorded.
    ASSERT_EQ(owner_waits.size(), std::size(owners));
    for (size_t index = 0; index < owner_waits.size(); ++index) {
        EXPECT_LE(owner_waits[index], owners[index].seconds_at_most) << owners[index].where;
    }
    // The guesser was slowed all the same: past the first thirty, its group's two turns per delay.
    const qsizetype tested = answers.count(QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    const qsizetype refused = answers.count(QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_EQ(tested + refused, answers.size()) << answers.join(QLatin1Char(',')).toStdString();
    // For example, after 8 s the bracket gives 8 / 2 + 2 = 6 delays, and the bound is 30 + 2 * 6 =
    // 42 tested guesses.
    EXPECT_LE(tested, 30 + 2 * (since_start.elapsed() / 1000 / LONGEST + 2)) << tested << " of " << answers.size();
    EXPECT_GT(refused, tested);
}

TEST(ServiceIdentity, ClientsAndConnectionSlotsAreCountedByTheirNetworks) {
    // An IPv4 address is a client by itself and shares its group with its /24; the form mapped
    // into IPv6 counts as the same IPv4 client. Loopback addresses stay separate clients but form
    // one group. For other IPv6 addresses the /64 is both client and group, since one host can
    // usually change the lower 64 bits at will.
    const struct {
        const char* address;
        const char* client;
        const char* group;
    } cases[] = {
        {"192.0.2.77", "192.0.2.77", "192.0.2.0/24"},
        {"::ffff:192.0.2.77", "192.0.2.77", "192.0.2.0/24"},
        {"127.45.6.7", "127.45.6.7", "loopback"},
        {"::1", "::1", "loopback"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::9", "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
    };
    for (const auto& item : cases) {
        const QHostAddress address(QString::fromLatin1(item.address));
        EXPECT_EQ(service::client_key(address), QString::fromLatin1(item.client)) << item.address;
        EXPECT_EQ(service::slot_group(address), QString::fromLatin1(item.group)) << item.address;
    }
}

TEST(ServiceIdentity, ASprayFromThisComputerNeverRefusesItsOwner) {
    // The service listens on loopback only: every program of this computer is 127.0.0.1.
    TestService service;
    service.sign_up(QStringLiteral("owner@example.com"), QStringLiteral("correct horse"));
    for (int index = 0; index < 21; ++index) {
        EXPECT_EQ(attempt_from(service, QStringLiteral("127.0.0.1"), QStringLiteral("n%1@example.com").arg(index), QStringLiteral("wrong")).message,
                  QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    edit_store(service, "INSERT INTO login_failures(email, client, at) SELECT email, client, at FROM login_failures "
                        "UNION ALL SELECT email, client, at FROM login_failures");
    // In the next test 20 failures already delay a client's next try; here far more do not,
    // because the service listens on loopback only.
    EXPECT_EQ(attempt_from(service, QStringLiteral("127.0.0.1"), QStringLiteral("owner@example.com"), QStringLiteral("correct horse")).message, QString());
    EXPECT_FALSE(service.log().contains("sign-ins refused")) << service.log().toStdString();
}

TEST(ServiceIdentity, OverANetworkGuessesSlowOnlyTheClientThatGuessed) {
    // Listening on every address, the rules across addresses hold for every client.
    TestService service(TestServiceOptions{false, 60, {QStringLiteral("--listen"), QStringLiteral("0.0.0.0")}});
    ASSERT_TRUE(service.running());
    service.sign_up(QStringLiteral("owner@example.com"));
    const auto attempt = [&](const QString& from, const QString& email, const QString& password) {
        return attempt_from(service, from, email, password).message;
    };
    const QString wrong = QStringLiteral("wrong password");
    // sign_up was given no password, so this must equal its default, or the successes expected
    // below would fail.
    const QString right = QStringLiteral("correct horse");
    for (int index = 0; index < 11; ++index) {
        EXPECT_EQ(attempt(QStringLiteral("127.0.0.2"), QStringLiteral("owner@example.com"), wrong), QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    edit_store(service, "UPDATE login_failures SET at = at + 30");
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.2"), QStringLiteral("owner@example.com"), right), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    // The owner, elsewhere, is not slowed.
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.3"), QStringLiteral("owner@example.com"), right), QString());
    EXPECT_TRUE(wait_until([&] { return service.log().contains("sign-in attempts delayed"); }, WAIT_MS));
    EXPECT_FALSE(service.log().contains("owner@example.com")) << service.log().toStdString();
    // The log must name the account by this tag and not by its e-mail address.
    EXPECT_TRUE(service.log().contains(service::address_tag(QStringLiteral("owner@example.com"))));

    // A client spraying addresses is slowed to one attempt per few seconds, then refused.
    for (int index = 0; index < 20; ++index) {
        // Twenty addresses with one failure each: only the client's own sum can cause the delay
        // that follows.
        EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("n%1@example.com").arg(index), wrong), QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    }
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("next@example.com"), wrong), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    edit_store(service, "UPDATE login_failures SET at = at - 10");
    // With the failures 10 s older, the same try gets through to the password check again.
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("next@example.com"), wrong), QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    edit_store(service, "INSERT INTO login_failures(email, client, at) SELECT email, client, at - 20 FROM login_failures "
                        "WHERE client = '127.0.0.4' UNION ALL SELECT email, client, at - 30 FROM login_failures WHERE client = '127.0.0.4'");
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.4"), QStringLiteral("owner@example.com"), right), QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
    EXPECT_EQ(attempt(QStringLiteral("127.0.0.1"), QStringLiteral("owner@example.com"), right), QString());
}

}  // namespace
}  // namespace evrelle::testing
