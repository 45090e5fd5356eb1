/*
 * Turns an operation name and a list of JSON texts into one result. Four names are money and
 * catalog rules, worked out without creating an account client. Every other name is looked up in a
 * table that holds, for each client request, the highest number of arguments and a function that
 * calls it. The arguments are parsed in full before the client is created, so a malformed one
 * stops the call early. Each function picks its values by position and returns ordered JSON,
 * whatever type the client gave back.
 */
#include "calls.h"

#include "accounts/account_client.h"
#include "accounts/catalog.h"
#include "common/digest.h"
#include "common/json_writer.h"

#include <functional>
#include <map>

using namespace evrelle;
using namespace evrelle::accounts;

namespace accounttool {

namespace {

// The arguments of one call, read one JSON value at a time; a missing one reads as null.
class Arguments {
public:
    // `most` is an upper limit only. Too few arguments are not refused here, because at() reads
    // the missing ones as null.
    Arguments(const QStringList& texts, qsizetype most) {
        if (texts.size() > most) throw UsageError{QStringLiteral("too many arguments")};
        for (qsizetype index = 0; index < texts.size(); ++index) {
            std::optional<OrderedJson> value = parse_ordered_json(to_std(texts[index]));
            // Counted from 1 for the reader: index 0 is reported as argument 1.
            if (!value) throw UsageError{QStringLiteral("argument %1 is not JSON").arg(index + 1)};
            values_.push_back(std::move(*value));
        }
    }

    const OrderedJson& at(std::size_t index) const {
        // Static, so that the reference returned for a missing argument stays valid after the
        // call. Other references point into values_ and last as long as this object.
        static const OrderedJson none;
        return index < values_.size() ? values_[index] : none;
    }
    // A missing argument and a typed null both give an empty optional. Anything else must be a
    // JSON text, so 5 is refused while "5" in JSON quotes is accepted.
    std::optional<QString> optional_text(std::size_t index) const {
        const OrderedJson& value = at(index);
        if (value.is_null()) return std::nullopt;
        if (!value.is_string()) throw UsageError{QStringLiteral("argument %1 must be a text or null").arg(index + 1)};
        return to_qstring(value.get<std::string>());
    }
    // For requests that make no difference between no text and an empty one; use optional_text
    // where that difference matters.
    QString text(std::size_t index) const { return optional_text(index).value_or(QString()); }
    // An object of query keys: texts and numbers are sent as text, null is none.
    QueryOptions options(std::size_t index) const {
        const OrderedJson& value = at(index);
        QueryOptions options;
        if (value.is_null()) return options;
        if (!value.is_object()) throw UsageError{QStringLiteral("argument %1 must be an object or null").arg(index + 1)};
        // Keys are appended in the order they were typed. A null member keeps its key with an
        // empty optional as the value, and the number 20 becomes the text 20. true, lists and
        // nested objects are refused.
        for (const auto& [key, member] : value.items()) {
            if (member.is_null()) options.append({to_qstring(key), std::nullopt});
            else if (member.is_string()) options.append({to_qstring(key), to_qstring(member.get<std::string>())});
            else if (member.is_number()) options.append({to_qstring(key), to_qstring(write_json(member))});
            else throw UsageError{QStringLiteral("query values must be texts, numbers or null")};
        }
        return options;
    }
    // Replaces null or a missing argument by an empty object; any other value is passed on
    // unchanged.
    OrderedJson object(std::size_t index) const {
        const OrderedJson& value = at(index);
        return value.is_null() ? OrderedJson::object() : value;
    }
    // Truth as the request sends it: null, false, 0, "" and empty lists and objects are false.
    bool truth(std::size_t index) const {
        // For a list or an object only the size counts, so [0] is true although 0 is false. A
        // missing argument reads as null and ends at the last return.
        const OrderedJson& value = at(index);
        if (value.is_boolean()) return value.get<bool>();
        if (value.is_number()) return value.get<double>() != 0;
        if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
        return false;
    }

private:
    std::vector<OrderedJson> values_;
};

// Amounts leave as the text that Money gives, not as JSON numbers.
OrderedJson amount(const Money& value) { return value.text(); }

// The keys print in the order they are assigned here, because OrderedJson keeps insertion order.
OrderedJson product_object(const ProductDefinition& product) {
    OrderedJson row = OrderedJson::object();
    row["product_id"] = to_std(product.product_id);
    row["display_name"] = to_std(product.display_name);
    row["description"] = to_std(product.description);
    row["price_cents"] = product.price_cents;
    row["currency"] = to_std(product.currency);
    row["billing_type"] = to_std(product.billing_type);
    row["scope"] = to_std(product.scope);
    row["entitlement_type"] = to_std(product.entitlement_type);
    // Null when the product has no duration, so the key is present either way.
    row["duration_days"] = product.duration_days ? OrderedJson(*product.duration_days) : OrderedJson(nullptr);
    row["active"] = product.active;
    row["metadata"] = to_ordered(product.metadata);
    return row;
}

OrderedJson breakdown_object(const RevenueBreakdown& split) {
    OrderedJson result = OrderedJson::object();
    // A list of pairs and not a map, so that the amounts print in this order, with the currency
    // after them.
    const std::pair<const char*, Money> amounts[] = {
        {"gross", split.gross},       {"discount", split.discount},           {"taxes", split.taxes},
        {"processor_fees", split.processor_fees}, {"refunds", split.refunds}, {"chargebacks", split.chargebacks},
        {"net", split.net},           {"evrelle_share", split.evrelle_share}, {"author_earnings", split.author_earnings}};
    for (const auto& [key, value] : amounts) result[key] = amount(value);
    result["currency"] = to_std(split.currency);
    return result;
}

// Stands in for binary content, which has no place in a JSON line: the length and the hash are
// enough to compare two downloads.
Json bytes_summary(const QByteArray& bytes) {
    return Json{{"bytes", bytes.size()}, {"sha256", sha256_hex(bytes).toStdString()}};
}

// Unlike most readers above, this one refuses null, so a missing argument is an error here. An
// empty list passes.
Json string_list(const OrderedJson& value) {
    if (!value.is_array()) throw UsageError{QStringLiteral("the book ids must be a list of texts")};
    for (const OrderedJson& item : value)
        if (!item.is_string()) throw UsageError{QStringLiteral("the book ids must be a list of texts")};
    return to_sorted(value);
}

using Request = std::function<OrderedJson(EvrelleAccountClient&, const Arguments&)>;

// Every request of the client: its parameter count and how it is called.
const std::map<QString, std::pair<qsizetype, Request>>& requests() {
    // Built on first use by the lambda that is called in place, then kept for the life of the
    // process. The functions are merely stored here; no request runs until call() invokes one.
    static const std::map<QString, std::pair<qsizetype, Request>> table = [] {
        std::map<QString, std::pair<qsizetype, Request>> t;
        // `count` is the limit passed to Arguments, not a required number. Adding a name a second
        // time would replace the first entry without notice.
        const auto add = [&](const char* name, qsizetype count, Request request) { t[QString::fromLatin1(name)] = {count, std::move(request)}; };
        // Converts a Json result to the type that Request returns. The insights requests below go
        // without it, as their results are returned directly.
        const auto sorted = [](const Json& value) { return to_ordered(value); };
        add("profile", 0, [=](auto& c, auto&) { return sorted(c.profile()); });
        add("cached_profile", 0, [=](auto& c, auto&) {
            const std::optional<Json> cached = c.cached_profile();
            return cached ? sorted(*cached) : OrderedJson(nullptr);
        });
        add("accept_terms", 0, [=](auto& c, auto&) { return sorted(c.accept_terms()); });
        // Requests without a result of their own answer null, so the tool still prints one JSON
        // line.
        add("send_verification", 0, [=](auto& c, auto&) {
            c.send_verification();
            return OrderedJson(nullptr);
        });
        add("reset_password", 1, [=](auto& c, auto& a) {
            c.reset_password(a.text(0));
            return OrderedJson(nullptr);
        });
        add("author_publications", 1, [=](auto& c, auto& a) { return sorted(c.author_publications(a.text(0))); });
        add("unpublish_publication", 1, [=](auto& c, auto& a) { return sorted(c.unpublish_publication(a.text(0))); });
        add("publication_listing", 1, [=](auto& c, auto& a) { return sorted(c.publication_listing(a.text(0))); });
        // The second argument goes on as raw JSON, null when it is missing, and the third is
        // reduced to true or false.
        add("configure_publication_discovery", 3, [=](auto& c, auto& a) {
            return sorted(c.configure_publication_discovery(a.text(0), a.at(1), a.truth(2)));
        });
        add("update_publication_listing", 3, [=](auto& c, auto& a) {
            return sorted(c.update_publication_listing(a.text(0), a.at(1), a.at(2)));
        });
        add("publication_cover", 1, [=](auto& c, auto& a) { return sorted(bytes_summary(c.publication_cover(a.text(0)))); });
        add("author_insights", 2, [=](auto& c, auto& a) { return c.author_insights(a.text(0), a.text(1)); });
        add("insights_snapshots", 1, [=](auto& c, auto& a) { return c.insights_snapshots(a.options(0)); });
        add("insights_snapshot", 1, [=](auto& c, auto& a) { return c.insights_snapshot(a.text(0)); });
        add("insights_comparison", 1, [=](auto& c, auto& a) {
            QStringList ids;
            // string_list checks the whole list before the loop starts, so a wrong item stops the
            // command before any request.
            for (const Json& id : string_list(a.at(0))) ids << json_text(id);
            return c.insights_comparison(ids);
        });
        add("send_beta_invitation", 2, [=](auto& c, auto& a) { return sorted(c.send_beta_invitation(a.object(0), a.text(1))); });
        add("author_invitation_action", 2, [=](auto& c, auto& a) {
            return sorted(c.author_invitation_action(a.text(0), a.text(1)));
        });
        add("beta_opportunity", 1, [=](auto& c, auto& a) { return sorted(c.beta_opportunity(a.object(0))); });
        add("beta_applications", 0, [=](auto& c, auto&) { return sorted(c.beta_applications()); });
        add("beta_application_action", 2, [=](auto& c, auto& a) {
            return sorted(c.beta_application_action(a.text(0), a.truth(1)));
        });
        add("admin_search", 2, [=](auto& c, auto& a) { return sorted(c.admin_search(a.text(0), a.options(1))); });
        add("admin_account", 1, [=](auto& c, auto& a) { return sorted(c.admin_account(a.text(0))); });
        add("admin_action", 2, [=](auto& c, auto& a) { return sorted(c.admin_action(a.text(0), a.object(1))); });
        // Passes the optional itself, so that null stays distinct from an empty text.
        add("admin_sync_directory", 1, [=](auto& c, auto& a) { return sorted(c.admin_sync_directory(a.optional_text(0))); });
        // The first argument falls back to "activity" when it is null or missing; an explicit
        // empty text is passed on as it is.
        add("admin_history", 3, [=](auto& c, auto& a) {
            return sorted(c.admin_history(a.optional_text(0).value_or(QStringLiteral("activity")), a.text(1), a.options(2)));
        });
        add("admin_announcement", 1, [=](auto& c, auto& a) { return sorted(c.admin_announcement(a.object(0))); });
        return t;
    }();
    return table;
}

}  // namespace

OrderedJson call(const QString& root, const QString& name, const QStringList& texts) {
    // Loads the catalog only when a rule asks for it, so requests of the client do not read it.
    // The static is filled from the first root it sees and kept, which suits a process that makes
    // one call with one root.
    const auto loaded = [&]() -> const Catalog& {
        if (root.isEmpty()) return catalog();
        static const Catalog from_root = Catalog::load(root);
        return from_root;
    };
    const auto to_json = [](const OrderedJson& value) { return to_sorted(value); };
    // The rules are compared by name before the table is searched, and each passes its own
    // argument limit: one for the first three, six for the breakdown.
    if (name == u"money") return amount(accounts::money(to_json(Arguments(texts, 1).at(0))));
    if (name == u"product") return product_object(product(loaded(), Arguments(texts, 1).text(0)));
    if (name == u"support_amount") return support_amount(loaded(), to_json(Arguments(texts, 1).at(0)));
    if (name == u"revenue_breakdown") {
        const Arguments a(texts, 6);
        // The five adjustments default to 0.
        const auto adjustment = [&](std::size_t index) { return a.at(index).is_null() ? Json(0) : to_json(a.at(index)); };
        return breakdown_object(revenue_breakdown(loaded(), to_json(a.at(0)), adjustment(1), adjustment(2), adjustment(3),
                                                  adjustment(4), adjustment(5)));
    }
    // Comparing with a second requests().end() is valid because each call returns the same static
    // table.
    const auto found = requests().find(name);
    if (found == requests().end()) throw UsageError{QStringLiteral("unknown operation ") + name};
    // Parsed before the client is created, with the limit from the table entry; the other half of
    // the entry is the function called below.
    const Arguments arguments(texts, found->second.first);
    EvrelleAccountClient client = account_client();
    return found->second.second(client, arguments);
}

}  // namespace accounttool
