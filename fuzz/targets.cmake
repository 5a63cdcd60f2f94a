# The fuzz targets and the sources each compiles from src/. Shared by the clang
# build of the fuzzers (fuzz/CMakeLists.txt) and the seed replay tests of the
# normal build (fuzz/replay.cmake), so both always run the same code.
#   fuzz/fuzz_<name>.cpp   the target; fuzz/seeds/<name>/   its seeds
#   SPOOLBOX_FUZZ_PKG_<name>   pkg-config modules it links
set(SPOOLBOX_FUZZ_TARGETS receive slotdocs targets audioheader)

set(SPOOLBOX_FUZZ_SOURCES_receive
  core/slog.cpp
  device/ambermeshclientinputmessage.cpp
  device/ambermeshrxmessagestream.cpp
  device/ambermeshstatussink.cpp
  device/decoderesponse.cpp
  device/failureresponse.cpp
  device/fileopenresponse.cpp
  device/filereadresponse.cpp
  device/filesystementryinforesponse.cpp
  device/foldercontentsresponse.cpp
  device/getpropertiesresponse.cpp
  device/getpropertyresponse.cpp
  device/processlaunchresponse.cpp
  device/successresponse.cpp
  device/whoamiresponse.cpp)
# Moc'd headers: the response classes are QObjects.
set(SPOOLBOX_FUZZ_HEADERS_receive device/ambermeshrxmessagestream.h)

set(SPOOLBOX_FUZZ_SOURCES_slotdocs core/slog.cpp device/sloopdocuments.cpp)

set(SPOOLBOX_FUZZ_SOURCES_targets
  core/slog.cpp update/targetsparser.cpp update/xmlparseexception.cpp update/versioncompare.cpp)

# Also needs JUCE's audio format readers, and xxHash for the samples' checksum.
set(SPOOLBOX_FUZZ_SOURCES_audioheader
  core/slog.cpp audio/swavheader.cpp audio/saudiofileinfo.cpp audio/saudiochecksum.cpp)
set(SPOOLBOX_FUZZ_JUCE_audioheader ON)
set(SPOOLBOX_FUZZ_PKG_audioheader libxxhash)
