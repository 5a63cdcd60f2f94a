#pragma once

#include <QtGlobal>

// The pedal properties the program and the virtual pedal exchange (GetProperty,
// GetProperties). Ids 0x8000 to 0x8018 carry texts, all others integers.
namespace SPedalProperties {
enum E_PROPERTY : quint16
{
    E_PROP_HAS_EXTERNAL = 5,         // 1: an external memory is present
    E_PROP_CHANNELS = 7,             // channels the pedal records
    E_PROP_FREE_INTERNAL = 10,       // KiB
    E_PROP_CAPACITY_INTERNAL = 11,   // KiB
    E_PROP_FREE_EXTERNAL = 12,       // KiB
    E_PROP_CAPACITY_EXTERNAL = 13,   // KiB
    E_PROP_STATUS = 15,
    E_PROP_INTERNAL_ROOT = 0x800B,   // folder of the internal memory's slots, ending in '/'
    E_PROP_EXTERNAL_ROOT = 0x800C,   // folder of the external memory's slots, ending in '/'
};

constexpr quint16 firstStringProperty = 0x8000;
constexpr quint16 lastStringProperty = 0x8018;

constexpr bool isStringProperty(quint16 id)
{
    return id >= firstStringProperty && id <= lastStringProperty;
}
} // namespace SPedalProperties
