#pragma once

#include "common/json.h"
#include "service/database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace evrelle::service {

// The version of the store's tables this program writes; a newer store is refused.
inline constexpr int STORE_SCHEMA_VERSION = 4;

// The books one account may offer for beta reading.
inline constexpr int MAX_OPPORTUNITY_BOOKS = 100;

struct Account {
    QString id;
    QString email;
    QByteArray password_hash;
    bool email_verified = false;
    QString status = QStringLiteral("active");
    QStringList roles{QStringLiteral("USER")};
    QString display_name;
    std::optional<Json> author_profile;
    QString terms_accepted_at;
    QString terms_version;
    QString created_at;
    QString last_login_at;

    bool disabled() const { return status == QLatin1String("disabled"); }
    bool has_role(const QString& role) const { return roles.contains(role); }
};

// One refresh-token family: the tokens that rotation made from one sign-in.
struct TokenFamily {
    QString id;
    QString account_id;
    QByteArray current_digest;
    std::int64_t last_used = 0;
    bool ended = false;
    // The digest of the token the current one replaced; empty for a family's first token.
    QByteArray previous_digest;
};

// A refresh token as the store knows it: by digest only.
struct StoredToken {
    QString family;
    std::optional<std::int64_t> retired_at;
};

struct StoredCode {
    QString account_id;
    QString request_type;
    std::int64_t expires_at = 0;
    bool used = false;
};

// A published book of an author. `seq` orders the author's library; the store assigns it.
struct Publication {
    QString id;
    QString account_id;
    QString title;
    QString status = QStringLiteral("published");
    Json listing = Json::object();
    std::int64_t revision = 0;
    std::optional<Json> discovery_version;
    bool listed = false;
    QByteArray cover;
    QString created_at;
    std::int64_t seq = 0;
};

// A beta-reading invitation, one per inviter, reader address and document.
struct Invitation {
    QString id;
    QString inviter_id;
    QString email;
    QString document_id;
    QString state = QStringLiteral("pending");
    Json payload = Json::object();
    QString created_at;
    QString updated_at;
};

struct BetaOpportunity {
    QString id;
    QString owner_id;
    Json metadata = Json::object();
    QString created_at;
};

// A reader's application to an opportunity; `owner_id` is the opportunity's owner.
struct BetaApplication {
    QString id;
    QString opportunity_id;
    QString owner_id;
    Json record = Json::object();
    QString state = QStringLiteral("pending");
    QString created_at;
};

struct SignInFailures {
    int for_address = 0;                   // of this address from this client
    std::int64_t last_for_address = 0;     // Unix seconds; 0 without any
    int from_client = 0;
    std::int64_t last_from_client = 0;  // Unix seconds; 0 without any
    int for_account = 0;                // of this address from any client
    std::int64_t last_for_account = 0;
    int for_group = 0;                  // of this address from any client of this client's address group
    std::int64_t last_for_group = 0;
    // The latest of the first failures of the group's clients for this address; 0 without any.
    std::int64_t last_newcomer_in_group = 0;
};

// The service's database: accounts, refresh-token families, e-mail codes and recent sign-in
// failures, and beside them the tables of the other stores. Secrets are kept only as digests or
// password hashes. One Store per thread. On SQLite (DIR/service.sqlite) writers serialise through
// the write lock (WAL, so readers never wait); on PostgreSQL write transactions are SERIALIZABLE
// and several instances share the database.
class Store {
public:
    // Opens `location` (a file path or a "postgresql://" URI, see db::open), creating the tables
    // when missing and bringing them to the current version. Throws Error.
    explicit Store(const QString& location);

    db::Connection& database() { return *database_; }
    bool postgresql() const { return database_->postgresql(); }

    std::optional<Account> account_by_id(const QString& id);
    std::optional<Account> account_by_email(const QString& email);
    // Every account, for the administrators' search.
    QList<Account> all_accounts();
    void insert_account(const Account& account);
    void set_email_verified(const QString& id);
    void set_password_hash(const QString& id, const QByteArray& hash);
    void set_last_login(const QString& id, const QString& moment);
    void set_terms(const QString& id, const QString& accepted_at, const QString& version);
    void set_author_profile(const QString& id, const Json& profile);
    void set_roles(const QString& id, const QStringList& roles);
    void set_status(const QString& id, const QString& status);

    // Failed sign-ins after `since`: for the address from this client, from this client for any
    // address, for the address from any client and from any client of `group` (its address group).
    SignInFailures failures_since(const QString& email, const QString& client, const QString& group, std::int64_t since);
    void record_failure(const QString& email, const QString& client, const QString& group, std::int64_t at,
                        std::int64_t forget_before);
    // Takes back one failure recorded at `at`: a try that took its turn before its password was
    // checked, and whose password was right.
    void withdraw_failure(const QString& email, const QString& client, std::int64_t at);

    void insert_family(const TokenFamily& family);
    std::optional<TokenFamily> family(const QString& id);
    void update_family(const QString& id, const QByteArray& current_digest, std::int64_t last_used);
    void rotate_family(const QString& id, const QByteArray& previous_digest, const QByteArray& current_digest,
                       std::int64_t last_used);
    void end_family(const QString& id);
    void end_families_of(const QString& account_id);
    void insert_token(const QByteArray& digest, const QString& family, std::int64_t issued_at);
    std::optional<StoredToken> token(const QByteArray& digest);
    void retire_token(const QByteArray& digest, std::int64_t at);

    // Drops families that ended or lay unused since `unused_since`, with their tokens: a token of
    // theirs then reads as unknown, which is refused all the same.
    void forget_dead_sessions(std::int64_t unused_since);
    // Drops codes that were used or expired before `before`.
    void forget_spent_codes(std::int64_t before);

    void insert_code(const QByteArray& digest, const StoredCode& code);
    std::optional<StoredCode> code(const QByteArray& digest);
    void use_code(const QByteArray& digest);

    // The value kept under `name` for every instance of this database; the first instance to ask
    // stores `candidate`, and every later one gets that.
    QByteArray shared_value(const char* name, const QByteArray& candidate);
    // Sets it to `value` whatever it was and ends every refresh-token family with it, in one
    // transaction: a rotated signing key signs everybody out.
    void rotate_shared_key(const char* name, const QByteArray& value);
    // Ends every refresh-token family: no refresh token issued so far works again.
    void end_every_family();

    // The author's side (store_author.cpp). Reads name the owner: another account's row is unknown.
    void insert_publication(const Publication& publication);
    // Up to `limit` of the owner's publications after `after_seq`, in library order.
    QList<Publication> publications_after(const QString& account_id, std::int64_t after_seq, int limit);
    std::optional<Publication> publication(const QString& account_id, const QString& id);
    void set_publication_status(const QString& id, const QString& status);
    void set_publication_listing(const QString& id, const Json& listing, std::int64_t revision);
    void set_publication_discovery(const QString& id, const Json& version, bool listed);

    std::optional<Invitation> invitation(const QString& inviter_id, const QString& id);
    std::optional<Invitation> invitation_for(const QString& inviter_id, const QString& email, const QString& document_id);
    // Inserts or replaces by id.
    void save_invitation(const Invitation& invitation);
    // Any invitation by id, for deciding which side of it a caller is on.
    std::optional<Invitation> invitation_by_id(const QString& id);
    // Up to `limit` invitations naming a reader's address, ordered by id, after `after_id`.
    QList<Invitation> reader_invitations(const QString& email, const QString& after_id, int limit);
    // Up to `limit` of the inviter's invitations after `after_id`, in creation order (then id).
    // Those of a finished removal are left out of this listing and the reader's.
    QList<Invitation> inviter_invitations(const QString& inviter_id, const QString& after_id, int limit);
    // Every invitation of the inviter for a document, in creation order.
    QList<Invitation> document_invitations(const QString& inviter_id, const QString& document_id);
    // Whether the inviter still has an invitation for the document.
    bool has_document(const QString& inviter_id, const QString& document_id);

    void insert_opportunity(const BetaOpportunity& opportunity);
    std::optional<BetaOpportunity> opportunity(const QString& owner_id, const QString& id);
    void insert_application(const BetaApplication& application);
    QList<BetaApplication> applications_of(const QString& owner_id);
    std::optional<BetaApplication> application(const QString& owner_id, const QString& id);
    void set_application_state(const QString& id, const QString& state);
    // The opportunity posted last for a document, by any account.
    std::optional<BetaOpportunity> newest_opportunity(const QString& document_id);
    // Its owner and state only.
    std::optional<std::pair<QString, QString>> newest_opportunity_state(const QString& document_id);
    // The books of the owner's opportunities other than `document_id`.
    int opportunity_books(const QString& owner_id, const QString& document_id);
    // Deletes the owner's opportunities of a book that no application names.
    void forget_unanswered_opportunities(const QString& owner_id, const QString& document_id);
    // The applicant's pending application for a document.
    std::optional<BetaApplication> pending_application(const QString& applicant_id, const QString& document_id);

private:
    void migrate();
    void add_document_columns();
    void remember_earlier_claims();

    std::unique_ptr<db::Connection> database_;
};

}  // namespace evrelle::service
