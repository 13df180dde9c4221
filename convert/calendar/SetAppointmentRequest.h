#pragma once
// The request that stores one calendar item on the server: "SetAppointmentRequest" for an
// appointment, "SetTaskRequest" for a task, built from the item's InviteSet.
//
// The series goes into `default`, each changed occurrence into `except`, each cancelled one into
// `cancel`; every holder becomes an `m` with its zones, `inv`, subject, bodies and attachments. The
// organizers of the occurrences are first brought into agreement with the series' (AgreeOrganizers).
// Control characters the server refuses become blanks.

#include <cstdint>

#include "convert/calendar/CalendarComponent.h"
#include "tarvik/Request.h"

namespace Tarvik::Rpc {

class SetAppointmentRequest : public Request {
  public:
    // `now` is the current machine-local date: reminders of series long over are left out. Throws
    // Tarvik::TarvikException "No default components found." when the set has no series component.
    SetAppointmentRequest(Tarvik::Mail::InviteSet& set, double now);

    // The request element.
    Xml::Node Element() const { return element_; }

  private:
    void AppendHolder(Xml::Node parent, const Tarvik::Mail::Holder& holder, bool isException, bool isCancellation);

    const Tarvik::Mail::InviteSet& set_;
    double now_;
    Xml::Node element_;
};

}  // namespace Tarvik::Rpc
