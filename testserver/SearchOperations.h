#pragma once
// SearchRequest types="message|appointment|task|contact" with <query>: the items of the target
// account that match every term of the query. Terms, separated by blanks, are name:value with the
// value bare or in quotation marks (\" and \\ escaped inside):
//   inid:<folder id>        the item is in that folder (any type)
//   msgid:"<id@host>"       a message whose Message-ID is that one, angle brackets optional
//   uid:"..."               an appointment or task with that UID
//   #<attribute>:"value"    a contact whose attribute has exactly that value
// A term the server does not know, or one that does not fit the type, is service.INVALID_REQUEST.
// The answer lists each hit as <m>, <appt>, <task> or <cn> with its id and folder (l).

#include "testserver/Operation.h"

namespace Tarvik::TestServer::SearchOperations {

void Search(OperationContext& context, const Xml::Node& request, XmlWriter& out);

}  // namespace Tarvik::TestServer::SearchOperations
