/*
 * Builds a device operation event whose Qt event type is the operation kind.
 */
#include "device/sevent.h"

SEvent::SEvent(int kind, Payload payload) : QEvent(static_cast<QEvent::Type>(kind)), m_payload(payload) {}
