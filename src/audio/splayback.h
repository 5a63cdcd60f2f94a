#pragma once

#include <QObject>

// The states, statuses and errors a player reports, under the names media
// players use. Our own, so that nothing which only shows or reports playback
// links the system's sound layer: that is loaded when something first plays
// (SAudioSystem).
namespace SPlayback {
Q_NAMESPACE

enum PlaybackState { StoppedState, PlayingState, PausedState };
Q_ENUM_NS(PlaybackState)

enum MediaStatus { NoMedia, LoadingMedia, LoadedMedia, StalledMedia, BufferingMedia, BufferedMedia, EndOfMedia, InvalidMedia };
Q_ENUM_NS(MediaStatus)

enum Error { NoError, ResourceError, FormatError, NetworkError, AccessDeniedError };
Q_ENUM_NS(Error)
} // namespace SPlayback
