/*
 * Turns request bodies into the typed values the router hands to the backend. ObjectOf parses the
 * JSON, refuses unknown fields and drops the read-only ones a GET returns. WholeNumber and Flag
 * then check one field each and leave a missing field to the caller. Each Parse function reads its
 * fields in a fixed order and returns at the first error, so a refused body yields one TBodyError
 * and never a partly filled value. The 400 status is for shape and type, 422 for a number outside
 * its range.
 */
#include "http/api_bodies.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

#include "device/module_profile.h"
#include "device/value_range.h"

namespace qvs {

namespace {

// 400: the JSON itself, or the shape or type of a field, is wrong.
TBodyError Malformed(const std::string& message) { return {400, message}; }
// 422: the field has the right type but its number lies outside the allowed range.
TBodyError OutOfRange(const std::string& message) { return {422, message}; }

// The body as one JSON object with only the known fields. The fields the server itself writes in what
// a GET returns (readOnly) are taken and ignored, so a body read can be sent back as it is.
std::variant<QJsonObject, TBodyError> ObjectOf(const QByteArray& body,
                                               std::initializer_list<const char*> fields,
                                               std::initializer_list<const char*> readOnly = {}) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return Malformed("malformed JSON at offset " + std::to_string(error.offset) + ": " +
                         error.errorString().toStdString());
    }
    if (!doc.isObject()) return Malformed("the body must be a JSON object");
    QJsonObject object = doc.object();
    // The first unknown key ends the whole parse. Ignored keys are erased, so callers never see
    // them in the returned object.
    for (auto it = object.begin(); it != object.end();) {
        bool known = false, ignored = false;
        for (const char* f : fields) known = known || it.key() == QLatin1String(f);
        for (const char* f : readOnly) ignored = ignored || it.key() == QLatin1String(f);
        if (!known && !ignored) return Malformed("unknown field '" + it.key().toStdString() + "'");
        // erase already returns the iterator to the next entry, so only a kept entry advances the
        // iterator by hand.
        it = ignored ? object.erase(it) : it + 1;
    }
    return object;
}

// A whole number within [min, max]; a missing field is left to the caller.
std::variant<std::optional<long long>, TBodyError> WholeNumber(const QJsonObject& object, const char* field,
                                                               long long min, long long max) {
    const QJsonValue v = object.value(QLatin1String(field));
    // An absent field is an empty optional, not an error; only the caller knows whether the field
    // is required.
    if (v.isUndefined()) return std::optional<long long>{};
    if (!v.isDouble()) return Malformed(std::string("'") + field + "' must be a number");
    const double d = v.toDouble();
    // JSON numbers arrive as doubles: 3.0 passes and 2.5 is refused here. The whole-number test
    // comes before the range test, so 300.5 for a 1..255 field gets 400, not 422.
    if (d != std::floor(d)) return Malformed(std::string("'") + field + "' must be a whole number");
    if (d < static_cast<double>(min) || d > static_cast<double>(max)) {
        return OutOfRange(std::string("'") + field + "' must be from " + std::to_string(min) + " to " +
                          std::to_string(max));
    }
    return std::optional<long long>{static_cast<long long>(d)};
}

std::variant<std::optional<bool>, TBodyError> Flag(const QJsonObject& object, const char* field) {
    const QJsonValue v = object.value(QLatin1String(field));
    if (v.isUndefined()) return std::optional<bool>{};
    if (!v.isBool()) return Malformed(std::string("'") + field + "' must be true or false");
    return std::optional<bool>{v.toBool()};
}

TBodyError Missing(const char* field) { return Malformed(std::string("'") + field + "' is required"); }

}  // namespace

std::optional<TPanel> PanelFromName(const QString& name) { return KilnPanelFromName(name.toStdString()); }

const char* PanelName(TPanel panel) { return KilnPanelName(panel); }

int PanelSize(TPanel panel) { return KilnPanelSize(panel); }

QJsonValue StateJson(int state) {
    switch (state) {
        case 0:
            return QStringLiteral("off");
        case 1:
            return QStringLiteral("passive");
        case 2:
            return QStringLiteral("active");
        default:
            return state;
    }
}

TParsed<TApiModuleSpec> ParseModuleSpec(const QByteArray& body) {
    // "name" and "running" are accepted but dropped, so a module object read by a GET can be
    // posted back unchanged.
    auto object = ObjectOf(body, {"address", "type", "addon"}, {"name", "running"});
    if (auto* e = std::get_if<TBodyError>(&object)) return *e;
    const QJsonObject& o = std::get<QJsonObject>(object);
    TApiModuleSpec spec;
    struct Field {
        const char* name;
        long long min, max;
        int* target;
        bool required;
    };
    // Address 1..255 and type are required. Addon is optional and keeps the default 0 of
    // TApiModuleSpec when it is left out.
    const Field fields[] = {{"address", 1, 255, &spec.Address, true},
                            {"type", FirstModuleType, LastModuleType, &spec.Type, true},
                            {"addon", 0, 255, &spec.Addon, false}};
    for (const Field& f : fields) {
        auto n = WholeNumber(o, f.name, f.min, f.max);
        if (auto* e = std::get_if<TBodyError>(&n)) return *e;
        const auto& value = std::get<std::optional<long long>>(n);
        if (!value) {
            if (f.required) return Missing(f.name);
            continue;
        }
        *f.target = static_cast<int>(*value);
    }
    return spec;
}

TParsed<TApiValuePatch> ParseValuePatch(const QByteArray& body) {
    // "panel", "index" and "follow" are dropped, because the panel and index come from the request
    // path, not the body.
    auto object = ObjectOf(body, {"value", "state", "ready", "error"}, {"panel", "index", "follow"});
    if (auto* e = std::get_if<TBodyError>(&object)) return *e;
    const QJsonObject& o = std::get<QJsonObject>(object);
    TApiValuePatch patch;

    const QJsonValue value = o.value(QLatin1String("value"));
    if (!value.isUndefined()) {
        if (!value.isDouble()) return Malformed("'value' must be a number");
        const double d = value.toDouble();
        // The range is checked through the tenths conversion, but the patch keeps the double:
        // 3276.7 gives 32767 and passes, while 3276.8 gives 32768 and gets 422.
        if (!ValueToTenths(d)) return OutOfRange("'value' must be " + ValueRangeText());
        patch.Value = d;
    }

    const QJsonValue state = o.value(QLatin1String("state"));
    if (!state.isUndefined()) {
        // QJsonValue::toString gives an empty string for a non-string, so a numeric or boolean
        // state falls through to the Malformed branch.
        const QString s = state.toString();
        if (s == QLatin1String("off"))
            patch.State = 0;
        else if (s == QLatin1String("passive"))
            patch.State = 1;
        else if (s == QLatin1String("active"))
            patch.State = 2;
        else
            return Malformed("'state' must be \"off\", \"passive\" or \"active\"");
    }

    // "ready" is checked before "error". A bad "ready" returns before "error" is looked at.
    for (auto [name, target] : {std::pair{"ready", &patch.Ready}, std::pair{"error", &patch.Error}}) {
        auto flag = Flag(o, name);
        if (auto* e = std::get_if<TBodyError>(&flag)) return *e;
        *target = std::get<std::optional<bool>>(flag);
    }
    return patch;
}

TParsed<TWordWrite> ParseWordWrite(const QByteArray& body) {
    auto object = ObjectOf(body, {"value"});
    if (auto* e = std::get_if<TBodyError>(&object)) return *e;
    // The range covers both signed and unsigned 16-bit words: -1 and 65535 are both accepted, and
    // the backend decides how the word is stored.
    auto n = WholeNumber(std::get<QJsonObject>(object), "value", -32768, 65535);
    if (auto* e = std::get_if<TBodyError>(&n)) return *e;
    const auto& value = std::get<std::optional<long long>>(n);
    if (!value) return Missing("value");
    return TWordWrite{static_cast<int>(*value)};
}

TParsed<TApiFaultConfig> ParseFaultConfig(const QByteArray& body) {
    // "counters" comes back in the fault status and is dropped here.
    auto object = ObjectOf(body, {"enabled", "seed", "rules", "rule_enabled"}, {"counters"});
    if (auto* e = std::get_if<TBodyError>(&object)) return *e;
    const QJsonObject& o = std::get<QJsonObject>(object);
    TApiFaultConfig config;

    auto enabled = Flag(o, "enabled");
    if (auto* e = std::get_if<TBodyError>(&enabled)) return *e;
    config.Enabled = std::get<std::optional<bool>>(enabled);

    // JSON numbers are doubles: a seed above 2^53 would lose digits, so it may also come as a string.
    const QJsonValue seed = o.value(QLatin1String("seed"));
    if (!seed.isUndefined()) {
        // A string seed can reach the full 64-bit range. toULongLong refuses text that is not a
        // base-10 number or that is above 18446744073709551615.
        if (seed.isString()) {
            bool ok = false;
            const qulonglong s = seed.toString().toULongLong(&ok, 10);
            if (!ok) return Malformed("'seed' must be a whole number from 0 to 18446744073709551615");
            config.Seed = s;
        } else {
            // 9007199254740992 is 2^53, the largest bound up to which every whole number is exact
            // as a double.
            auto n = WholeNumber(o, "seed", 0, 9007199254740992LL);
            if (auto* e = std::get_if<TBodyError>(&n)) return *e;
            // The dereference is sound because the field is known to be present in this branch.
            config.Seed = static_cast<std::uint64_t>(*std::get<std::optional<long long>>(n));
        }
    }

    const QJsonValue rules = o.value(QLatin1String("rules"));
    if (!rules.isUndefined()) {
        // An empty array gives an empty list, which differs from leaving "rules" out.
        if (!rules.isArray()) return Malformed("'rules' must be an array of texts");
        std::vector<std::string> list;
        for (const QJsonValue& r : rules.toArray()) {
            if (!r.isString()) return Malformed("'rules' must be an array of texts");
            list.push_back(r.toString().toStdString());
        }
        config.Rules = std::move(list);
    }

    const QJsonValue ruleEnabled = o.value(QLatin1String("rule_enabled"));
    if (!ruleEnabled.isUndefined()) {
        // The number of flags is not compared with the number of rules here.
        if (!ruleEnabled.isArray()) return Malformed("'rule_enabled' must be an array of true or false");
        std::vector<bool> list;
        for (const QJsonValue& r : ruleEnabled.toArray()) {
            if (!r.isBool()) return Malformed("'rule_enabled' must be an array of true or false");
            list.push_back(r.toBool());
        }
        config.RuleEnabled = std::move(list);
    }
    return config;
}

TParsed<std::optional<double>> ParseKilnSpeed(const QByteArray& body) {
    auto object = ObjectOf(body, {"speed"});
    if (auto* e = std::get_if<TBodyError>(&object)) return *e;
    const QJsonValue speed = std::get<QJsonObject>(object).value(QLatin1String("speed"));
    // Unlike the other bodies, "speed" must be present. An explicit null is the only way to go
    // back to the run file's own time scales.
    if (speed.isUndefined()) return Missing("speed");
    if (speed.isNull()) return std::optional<double>{};
    if (!speed.isDouble()) return Malformed("'speed' must be a number or null");
    const double d = speed.toDouble();
    // Written as a negated range so that any value failing both comparisons is refused. For
    // example, 0.5 gets 422.
    if (!(d >= 1.0 && d <= 3600.0)) return OutOfRange("'speed' must be from 1 to 3600");
    return std::optional<double>{d};
}

}  // namespace qvs
