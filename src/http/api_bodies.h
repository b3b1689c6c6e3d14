#pragma once

// Request bodies into typed values, checked at the edge: a body is taken whole or refused with a
// status (400 for JSON that is malformed or of the wrong shape, 422 for a number out of its range)
// and a message naming the field.

#include <QByteArray>
#include <string>
#include <variant>

#include "http/api_backend.h"

namespace qvs {

struct TBodyError {
    int Status = 400;
    std::string Message;
};

template <typename T>
using TParsed = std::variant<T, TBodyError>;

struct TApiModuleSpec {
    int Address = 0;
    int Type = 0;
    int Addon = 0;
};

struct TWordWrite {
    int Value = 0;
};

TParsed<TApiModuleSpec> ParseModuleSpec(const QByteArray& body);
TParsed<TApiValuePatch> ParseValuePatch(const QByteArray& body);
TParsed<TWordWrite> ParseWordWrite(const QByteArray& body);
TParsed<TApiFaultConfig> ParseFaultConfig(const QByteArray& body);
// {"speed": X} with X from 1 to 3600, or null for the run file's own time scales.
TParsed<std::optional<double>> ParseKilnSpeed(const QByteArray& body);

// "temp", "emc", "wood", "woodtemp".
std::optional<TPanel> PanelFromName(const QString& name);
const char* PanelName(TPanel panel);
// Highest index of a panel's entries.
int PanelSize(TPanel panel);
// "off", "passive", "active"; other numbers as they are.
QJsonValue StateJson(int state);

}  // namespace qvs
