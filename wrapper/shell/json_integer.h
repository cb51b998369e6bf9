// JsonInteger: the rule by which tandrel32 reads a whole number from JSON, for the studio's
// messages and the line-configuration answer alike.
//
// A JSON number is a double: it counts as an integer only when it is whole and within 32 bits, so
// that 2^32 or 1e20 are never narrowed into another number (0 among them). Pure; any thread.
#pragma once

#include <QJsonValue>
#include <cmath>
#include <cstdint>
#include <limits>

// The value as a 32-bit integer into `out`; false, with `out` untouched, for anything else (other
// JSON types, fractions, numbers out of range).
inline bool JsonInteger(const QJsonValue& value, int32_t* out) {
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    if (std::trunc(number) != number) return false;
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return false;
    *out = static_cast<int32_t>(number);
    return true;
}
