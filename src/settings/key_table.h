#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/relaxed.h"
#include "settings/ini_file.h"

namespace qvs {

// What one key of a settings file holds, in the form the file stores it.
using TIniValue = std::variant<bool, std::int32_t, std::string>;

// One key of a section and the record field it stands for. Tables of these drive loading and
// saving, so a key's name, field and place in the file are written down once.
template <typename Record>
struct TIniKey {
    std::string_view Name;
    TIniValue (*Get)(const Record&);
    void (*Set)(Record&, const TIniValue&);
};

namespace ini_key_detail {

template <typename T>
struct Unwrapped {
    using type = T;
};
template <typename T>
struct Unwrapped<Relaxed<T>> {
    using type = T;
};

template <typename T>
TIniValue ToIni(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int32_t>(value);
    } else {
        return std::string(value);
    }
}

// Integers keep only the low bits that fit the field (300 in an 8-bit field is 44).
template <typename T>
T FromIni(const TIniValue& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return std::get<bool>(value);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(std::get<std::int32_t>(value));
    } else {
        return std::get<std::string>(value);
    }
}

}  // namespace ini_key_detail

template <typename Record>
struct TIniKeys {
    // A plain data member (or a relaxed atomic one).
    template <auto Member>
    static constexpr TIniKey<Record> Field(std::string_view name) {
        using Stored = std::remove_cvref_t<decltype(std::declval<const Record&>().*Member)>;
        using Plain = typename ini_key_detail::Unwrapped<Stored>::type;
        return {name, [](const Record& r) { return ini_key_detail::ToIni<Plain>(r.*Member); },
                [](Record& r, const TIniValue& v) { r.*Member = ini_key_detail::FromIni<Plain>(v); }};
    }

    // A field reached through a getter and a setter.
    template <auto Getter, auto Setter>
    static constexpr TIniKey<Record> Accessor(std::string_view name) {
        using Plain = std::remove_cvref_t<decltype((std::declval<const Record&>().*Getter)())>;
        return {name, [](const Record& r) { return ini_key_detail::ToIni<Plain>((r.*Getter)()); },
                [](Record& r, const TIniValue& v) { (r.*Setter)(ini_key_detail::FromIni<Plain>(v)); }};
    }
};

void WriteIniValue(IniFile& ini, std::string_view section, std::string_view key, const TIniValue& value);

// A key missing from its section is first written with its default (appended at the end of the
// section), then read.
TIniValue ReadIniValueOrDefault(IniFile& ini, std::string_view section, std::string_view key,
                                const TIniValue& def);

template <typename Record>
void WriteKeys(IniFile& ini, std::string_view section, const Record& record,
               std::span<const TIniKey<Record>> keys) {
    for (const auto& key : keys) {
        WriteIniValue(ini, section, key.Name, key.Get(record));
    }
}

template <typename Record>
void ReadKeys(IniFile& ini, std::string_view section, Record& record, const Record& defaults,
              std::span<const TIniKey<Record>> keys) {
    for (const auto& key : keys) {
        key.Set(record, ReadIniValueOrDefault(ini, section, key.Name, key.Get(defaults)));
    }
}

}  // namespace qvs
