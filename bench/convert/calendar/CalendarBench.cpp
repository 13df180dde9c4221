// Appointment and task conversion speed beside mail conversion speed, in the same run.
//
//   build/release/bench/convert/calendar/calendar_bench [--appointments N] [--tasks N] [--messages N]
//                                                       [--size BYTES]
//
// It generates a calendar of --appointments appointments (default 20,000; a third of them weekly
// series of twenty occurrences with two changed and one cancelled, a third meetings with an
// organizer and two attendees) and --tasks tasks (default 5,000; one in ten recurring), and a
// synthetic mailbox of --messages messages (default 20,000, about --size bytes, default 256 MiB).
// Each conversion runs in a child process of its own through the mailbox scanner over a temporary
// MAPI profile, as an import reads items:
//   calendar  the item's values read (attachments handed to an uploader that only counts them),
//             converted, and the SetAppointmentRequest or SetTaskRequest built
//   mail      the MIME message, written out as an import stages it for upload
// It prints items per second, peak memory and the load average beside each figure (other work on
// the machine slows both alike). Nothing is asserted.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/convert/ScannedConversion.h"
#include "convert/calendar/AppointmentConverter.h"
#include "convert/calendar/MachineZone.h"
#include "convert/calendar/SetAppointmentRequest.h"
#include "convert/calendar/TaskConverter.h"
#include "import/CalendarItemReader.h"
#include "mapi/MessageClass.h"
#include "tools/Description.h"
#include "tools/SyntheticMailbox.h"

namespace {

namespace fs = std::filesystem;
using BenchSupport::InChild;
using BenchSupport::Measurement;
using nlohmann::json;

// The day `days` after 2025-01-07 (a Tuesday).
std::string Day(int days) {
    std::chrono::year_month_day day{std::chrono::sys_days{std::chrono::year{2025} / 1 / 7} +
                                    std::chrono::days{days}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

json Series(int n) {
    int first = 7 * (n % 150);
    return {{"class", "IPM.Appointment"},
            {"subject", "Series " + std::to_string(n)},
            {"body", "Agenda of series " + std::to_string(n) + ".\r\nBring the figures."},
            {"appointment",
             {{"start", Day(first) + "T10:00"},
              {"end", Day(first) + "T11:00"},
              {"zone", "W. Europe Standard Time"},
              {"reminder", 15},
              {"recurrence", {{"pattern", "weekly"}, {"days", {"TU"}}, {"count", 20}}},
              {"deleted", {Day(first + 7)}},
              {"changed",
               {{{"date", Day(first + 14)},
                 {"start", Day(first + 14) + "T12:00"},
                 {"end", Day(first + 14) + "T13:00"}},
                {{"date", Day(first + 21)}, {"subject", "Series " + std::to_string(n) + " (review)"}}}}}}};
}

json Single(int n) {
    json appointment = {{"start", Day(n % 400) + "T" + fmt::format("{:02}", 8 + n % 9) + ":00"},
                        {"end", Day(n % 400) + "T" + fmt::format("{:02}", 9 + n % 9) + ":30"},
                        {"zone", "Eastern Standard Time"},
                        {"location", "Room " + std::to_string(n % 40)}};
    if (n % 2 == 0) {
        appointment["organizer"] = {{"name", "Anna Berg"}, {"email", "anna@example.com"}};
        appointment["attendees"] = {
            {{"name", "Ben Ort"}, {"email", "ben@example.com"}, {"type", "required"}},
            {{"name", "Cleo Dahl"}, {"email", "cleo@example.com"}, {"type", "optional"}}};
    }
    return {{"class", "IPM.Appointment"},
            {"subject", "Appointment " + std::to_string(n)},
            {"body", "Notes for appointment " + std::to_string(n) + "."},
            {"appointment", appointment}};
}

json Task(int n) {
    static const char* kStatus[] = {"not-started", "in-progress", "complete", "waiting", "deferred"};
    json task = {{"status", kStatus[n % 5]},     {"percent", n % 101},   {"start", Day(7 * (n % 40))},
                 {"due", Day(7 * (n % 40) + 4)}, {"work", 60 + n % 120}, {"owner", "ann@example.com"}};
    if (n % 10 == 0) {
        task["recurrence"] = {{"pattern", "weekly"}, {"days", {"TU"}}, {"count", 10}};
    }
    return {{"class", "IPM.Task"}, {"subject", "Task " + std::to_string(n)}, {"task", task}};
}

void WriteCalendarStore(const fs::path& path, int appointments, int tasks) {
    json calendar = json::array();
    for (int n = 0; n < appointments; ++n) {
        calendar.push_back(n % 3 == 0 ? Series(n) : Single(n));
    }
    json taskItems = json::array();
    for (int n = 0; n < tasks; ++n) {
        taskItems.push_back(Task(n));
    }
    pstgen::WriteDescription(
        {{"pad", false},
         {"folders",
          {{{"name", "Calendar"}, {"messages", calendar}}, {{"name", "Tasks"}, {"messages", taskItems}}}}},
        path.parent_path(), path);
}

// Converts appointments and tasks as the calendar adder does before it sends, and mail.
class CalendarConvertingHandler : public BenchSupport::ConvertingHandler {
  public:
    void OnNewAppointmentOrTask(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder&) override {
        Tarvik::Import::AttachmentUploader upload = [this](const std::string&, const std::string&,
                                                           const tvk::ByteSource& content) {
            bytes += content.Size();
            return std::string("upload-token");
        };
        Tarvik::Mail::AddressLookup lookup = Tarvik::Import::LookupOf(offline.addresses);
        Tarvik::Mail::CalendarConversion conversion =
            Tarvik::MAPI::IsAppointmentClass(message.MessageClass())
                ? Tarvik::Mail::ConvertAppointment(
                      Tarvik::Import::ReadAppointmentSource(message, upload, offline.addresses), options_,
                      lookup)
                : Tarvik::Mail::ConvertTask(
                      Tarvik::Import::ReadTaskSource(message, upload, offline.addresses), options_, lookup);
        conversion.set.folderId = 10;
        Tarvik::Rpc::SetAppointmentRequest request(conversion.set, now_);
        bytes += request.Document().ToString().size();
        ++converted;
    }

  private:
    Tarvik::Mail::CalendarOptions options_ = [] {
        Tarvik::Mail::CalendarOptions options;
        options.organizer.accountAddress = "user@example.com";
        return options;
    }();
    double now_ = Tarvik::Mail::MachineDateFromUtc(std::time(nullptr)).date;
};

}  // namespace

int main(int argc, char** argv) {
    int appointments = 20000;
    int tasks = 5000;
    pstgen::SyntheticOptions mail;
    mail.messages = 20000;
    mail.targetBytes = 256ull << 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--appointments") {
            appointments = std::stoi(argv[i + 1]);
        } else if (arg == "--tasks") {
            tasks = std::stoi(argv[i + 1]);
        } else if (arg == "--messages") {
            mail.messages = std::stoi(argv[i + 1]);
        } else if (arg == "--size") {
            mail.targetBytes = std::stoull(argv[i + 1]);
        } else {
            std::fprintf(
                stderr,
                "usage: calendar_bench [--appointments N] [--tasks N] [--messages N] [--size BYTES]\n");
            return 2;
        }
    }
    fs::path work = fs::temp_directory_path() / ("calendar_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("generating %d appointments, %d tasks and %d messages (about %.0f MiB) ...\n", appointments,
                tasks, mail.messages, mail.targetBytes / 1048576.0);
    Measurement written = InChild([&] {
        WriteCalendarStore(work / "calendar.pst", appointments, tasks);
        pstgen::WriteSyntheticMailbox((work / "mail.pst").string(), mail);
        return 0;
    });
    if (!written.ok) {
        std::fprintf(stderr, "the files could not be written\n");
        return 1;
    }
    std::printf("  written in %.1f s (calendar file %.1f MiB)\n\n", written.seconds,
                fs::file_size(work / "calendar.pst") / 1048576.0);

    Measurement calendarRun =
        BenchSupport::ConvertInChild(work / "calendar.pst", work / "calendar.count",
                                     [] { return std::make_unique<CalendarConvertingHandler>(); });
    Measurement mailRun = BenchSupport::ConvertInChild(work / "mail.pst", work / "mail.count", [] {
        return std::make_unique<BenchSupport::ConvertingHandler>();
    });
    double calendarRate =
        BenchSupport::PrintRate("appts+tasks", calendarRun, BenchSupport::ReadCount(work / "calendar.count"));
    double mailRate = BenchSupport::PrintRate("mail", mailRun, BenchSupport::ReadCount(work / "mail.count"));
    std::printf("\n  calendar items per second / mail items per second: %.2f\n", calendarRate / mailRate);
    fs::remove_all(work);
    return calendarRun.ok && mailRun.ok ? 0 : 1;
}
