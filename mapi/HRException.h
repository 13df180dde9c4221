#pragma once
// Failures of the source side: a MAPI result (HRESULT) with the place that raised it, written as
// "<unit>(<line>)" (for example "mapi/MapiObjects(548)"). LogonException comes only from logging
// on to a profile; FolderNotFoundException when a store has no IPM subtree. RootFolderUnavailable
// when the IPM subtree exists but cannot be opened (no rights to it, say). All are source errors;
// what() reads "<family>: 0x<hr> at <place>".

#include <cstdint>
#include <string>
#include <utility>

#include "base/Error.h"

namespace Tarvik::MAPI {

class HRException : public tvk::Error {
  public:
    HRException(int32_t hr, std::string unit, int line)
        : HRException("HRException", hr, std::move(unit), line) {}

    int32_t ErrorCode() const { return hr_; }
    const std::string& Location() const { return location_; }
    int Line() const { return line_; }

  protected:
    HRException(const char* family, int32_t hr, std::string unit, int line);

  private:
    int32_t hr_;
    std::string location_;
    int line_;
};

class LogonException : public HRException {
  public:
    LogonException(int32_t hr, std::string unit, int line)
        : HRException("LogonException", hr, std::move(unit), line) {}
};

class FolderNotFoundException : public HRException {
  public:
    FolderNotFoundException(int32_t hr, std::string unit, int line)
        : HRException("FolderNotFoundException", hr, std::move(unit), line) {}
};

class RootFolderUnavailable : public tvk::Error {
  public:
    explicit RootFolderUnavailable(const std::string& what) : tvk::Error(tvk::ErrorKind::Source, what) {}
};

}  // namespace Tarvik::MAPI
