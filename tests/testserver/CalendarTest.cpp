// SetAppointmentRequest and SetTaskRequest: the invitation tree is kept as received and parsed,
// attachments are taken from uploads, a known UID replaces its item, and faulty trees are refused.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/support/ReferenceServer.h"
#include "tests/testserver/TestClient.h"

namespace TestServerTests {
namespace {

using TestSupport::ReferenceServer;

// This id appears both in each tz element and in the tz attribute of every date. The refusal cases
// show that an id must not contain a colon.
const std::string Zone = "(GMT+01.00) Amsterdam /Berlin";
// Standard offset 60 minutes, daylight 120. Daylight starts in week -1 (the last) of March at
// 02:00 and ends in October at 03:00. The occurrence lists expect this to put the 2013 change to
// summer time on 31 March.
const std::string ZoneElement =
    "<tz id=\"" + Zone +
    "\" stdoff=\"60\" dayoff=\"120\"><standard week=\"-1\" wkday=\"1\" mon=\"10\" hour=\"3\" "
    "min=\"0\" sec=\"0\"/><daylight week=\"-1\" wkday=\"1\" mon=\"3\" hour=\"2\" min=\"0\" "
    "sec=\"0\"/></tz>";

// Writes a local-time date element in Zone. For example, Date("s", "20130304T090000") gives <s
// d="20130304T090000" tz="(GMT+01.00) Amsterdam /Berlin"/>.
std::string Date(const char* element, const std::string& d) {
    return "<" + std::string(element) + " d=\"" + d + "\" tz=\"" + Zone + "\"/>";
}

// A series every other Monday and Wednesday from 4 March, ten times, with an organizer, an
// attendee, a resource, an alarm and a text and HTML body. The 6 March occurrence moves from 09:00
// to 11:00 and 18 March is cancelled. subject fills both the inv name and su, so a second call can
// rename the same uid.
std::string RecurringMeeting(const std::string& attachment, const std::string& subject = "Weekly sync") {
    const std::string inv = "method=\"REQUEST\" fb=\"B\" transp=\"O\" allDay=\"0\" name=\"" + subject +
                            "\" loc=\"Room 1\" uid=\"UID-1\" status=\"CONF\"";
    const std::string organizer = "<or d=\"Boss\" a=\"boss@example.com\"/>";
    return "<SetAppointmentRequest xmlns=\"urn:tarvikMail\" l=\"10\">"
           "<default ptst=\"AC\"><m>" +
           ZoneElement + "<inv " + inv + ">" + Date("s", "20130304T090000") + Date("e", "20130304T100000") +
           organizer +
           "<at d=\"Ann\" a=\"ann@example.org\" role=\"REQ\" ptst=\"AC\"/>"
           "<at a=\"room@example.org\" role=\"NON\" cutype=\"RES\" ptst=\"NE\"/>"
           "<recur><add><rule freq=\"WEE\"><interval ival=\"2\"/><byday><wkday day=\"MO\"/><wkday "
           "day=\"WE\"/></byday>"
           "<count num=\"10\"/></rule></add></recur>"
           "<alarm action=\"DISPLAY\"><trigger><rel related=\"START\" neg=\"1\" h=\"1\" "
           "m=\"15\"/></trigger></alarm>"
           "</inv><su>" +
           subject +
           "</su><mp ct=\"multipart/alternative\"><mp ct=\"text/plain\"><content>Agenda</content>"
           "</mp><mp ct=\"text/html\"><content>&lt;p&gt;Agenda&lt;/p&gt;</content></mp></mp>"
           "<attach aid=\"" +
           attachment +
           "\"/></m></default>"
           "<except ptst=\"TE\"><m>" +
           ZoneElement + "<inv " + inv + ">" + Date("s", "20130306T110000") + Date("e", "20130306T120000") +
           Date("exceptId", "20130306T090000") + organizer +
           "</inv><su>Moved</su></m></except>"
           "<cancel><m>" +
           ZoneElement + "<inv fb=\"B\" transp=\"O\" allDay=\"0\" name=\"" + subject +
           "\" loc=\"Room 1\" uid=\"UID-1\">" + Date("s", "20130318T090000") +
           Date("exceptId", "20130318T090000") + organizer + "</inv></m></cancel></SetAppointmentRequest>";
}

class CalendarTest : public ::testing::Test {
  protected:
    void SetUp() override { client.Login("user@example.com"); }

    // Wraps one request in a BatchRequest with requestId 0. The attribute is inserted at the first
    // space, so the request must have an attribute after its element name. For example,
    // <SetAppointmentRequest xmlns=... becomes <SetAppointmentRequest requestId="0" xmlns=....
    Answer InBatch(const std::string& request) {
        std::string withId = request;
        withId.insert(withId.find(' '), " requestId=\"0\"");
        return client.Call("<BatchRequest xmlns=\"urn:tarvik\">" + withId + "</BatchRequest>");
    }

    ReferenceServer server;
    TestClient client{server};
};

TEST_F(CalendarTest, KeepsARecurringMeetingAsReceivedAndParsed) {
    // The token of the uploaded text becomes the aid of the attach element.
    std::string attachment = client.UploadToken("agenda.pdf bytes");
    Answer answer = InBatch(RecurringMeeting(attachment));
    // The response is matched by requestId 0 and gives the series' id under default. The
    // exception's recurId must equal its exceptId.
    std::string id = answer.Text("//mail:SetAppointmentResponse[@requestId=\"0\"]//mail:default/@id");
    ASSERT_FALSE(id.empty()) << answer.body;
    EXPECT_EQ(answer.Text("//mail:SetAppointmentResponse/mail:except/@recurId"), "20130306T090000");

    // Reads the server's stored state for the account. The meeting, with all its holders, must
    // become exactly one appointment.
    nlohmann::ordered_json appointments = server.Dump("user@example.com")["appointments"];
    ASSERT_EQ(appointments.size(), 1u);
    const auto& item = appointments[0];
    EXPECT_EQ(item["folder"], "/Calendar");
    EXPECT_EQ(item["uid"], "UID-1");
    EXPECT_EQ(std::to_string(item["id"].get<int64_t>()), id);
    // parsed.default is the series as the server read it: its zones, its dates with their tz,
    // organizer, attendees, recurrence rules, alarm and body.
    const auto& series = item["parsed"]["default"];
    EXPECT_EQ(series["ptst"], "AC");
    EXPECT_EQ(series["timezones"][0]["id"], Zone);
    EXPECT_EQ(series["timezones"][0]["daylight"]["mon"], 3);
    EXPECT_EQ(series["start"], nlohmann::ordered_json({{"d", "20130304T090000"}, {"tz", Zone}}));
    EXPECT_EQ(series["organizer"]["address"], "boss@example.com");
    EXPECT_EQ(series["attendees"].size(), 2u);
    EXPECT_EQ(series["attendees"][1]["cutype"], "RES");
    // The rule's children become one object holding the frequency, the interval, the weekdays in
    // written order and the count.
    EXPECT_EQ(series["recurrence"][0],
              nlohmann::ordered_json::parse(
                  R"({"freq": "WEE", "interval": 2, "byday": ["MO", "WE"], "count": 10})"));
    // h=1 and m=15 add up to 60 + 15 = 75 minutes, and neg=1 makes the alarm fire before the
    // start.
    EXPECT_EQ(series["alarm"]["minutes"], 75);
    EXPECT_TRUE(series["alarm"]["before"].get<bool>());
    // The multipart/alternative body splits into text and html, and the entity-escaped HTML
    // content comes back decoded.
    EXPECT_EQ(series["body"], nlohmann::ordered_json({{"text", "Agenda"}, {"html", "<p>Agenda</p>"}}));
    // Size of the uploaded text "agenda.pdf bytes": 16 characters.
    EXPECT_EQ(series["attachments"][0]["size"], 16);
    // The stored file name is kvlib32.bin, whatever the uploaded text says.
    EXPECT_EQ(item["attachments"][0]["filename"], "kvlib32.bin");
    EXPECT_EQ(item["parsed"]["exceptions"][0]["exceptId"]["d"], "20130306T090000");
    EXPECT_EQ(item["parsed"]["exceptions"][0]["subject"], "Moved");
    // The cancellation starts at its own exceptId, 18 March 09:00. Of the ten occurrences that
    // leaves nine, with the moved one at 10:00Z, which is 11:00 local in winter time.
    EXPECT_EQ(item["parsed"]["cancellations"][0]["start"]["d"], "20130318T090000");
    // Every other Monday and Wednesday, ten times; the change to summer time on 31 March moves
    // the UTC hour, the changed occurrence is at its new time and the cancelled one is gone.
    EXPECT_EQ(item["occurrences"], nlohmann::ordered_json::parse(R"([
        "2013-03-04T08:00:00Z", "2013-03-06T10:00:00Z", "2013-03-20T08:00:00Z",
        "2013-04-01T07:00:00Z", "2013-04-03T07:00:00Z", "2013-04-15T07:00:00Z", "2013-04-17T07:00:00Z",
        "2013-04-29T07:00:00Z", "2013-05-01T07:00:00Z"])"));
    // As received, but without what changes from run to run.
    std::string request = item["request"];
    // The stored text drops the batch's requestId and replaces the upload token with attachment-1,
    // while keeping the root start tag as it was sent.
    EXPECT_EQ(request.find("requestId"), std::string::npos);
    EXPECT_NE(request.find("aid=\"attachment-1\""), std::string::npos) << request;
    EXPECT_NE(request.find("<SetAppointmentRequest xmlns=\"urn:tarvikMail\" l=\"10\">"), std::string::npos);
}

// Both requests use UID-1. The second returns the first item's id and overwrites the stored item,
// including its new name.
TEST_F(CalendarTest, ASecondItemWithTheSameUidReplacesTheFirst) {
    // Text("//mail:default/@id") reads the id of the default holder from each response.
    std::string first = InBatch(RecurringMeeting(client.UploadToken("a"))).Text("//mail:default/@id");
    std::string second =
        InBatch(RecurringMeeting(client.UploadToken("b"), "Renamed")).Text("//mail:default/@id");
    EXPECT_EQ(first, second);
    nlohmann::ordered_json appointments = server.Dump("user@example.com")["appointments"];
    ASSERT_EQ(appointments.size(), 1u);
    EXPECT_EQ(appointments[0]["parsed"]["default"]["name"], "Renamed");
}

// A task's inv carries class, percentComplete, priority, a completed time in UTC and two known
// xprops. Its dates are plain days and it has no tz.
TEST_F(CalendarTest, KeepsTasksWithTheirProperties) {
    Answer answer = client.Call(
        "<SetTaskRequest xmlns=\"urn:tarvikMail\" l=\"15\"><default ptst=\"NE\"><m><inv method=\"REQUEST\" "
        "fb=\"B\" "
        "transp=\"O\" allDay=\"1\" name=\"Report\" loc=\"\" class=\"PRI\" percentComplete=\"100\" "
        "priority=\"1\" "
        "completed=\"20130310T120000Z\" uid=\"T-1\" status=\"COMP\"><s d=\"20130301\"/><e d=\"20130308\"/>"
        "<or a=\"user@example.com\"/><xprop name=\"X-TARVIK-TASK-TOTAL-WORK\" value=\"90\"/>"
        "<xprop name=\"X-TARVIK-TASK-COMPANIES\" value=\"ACME\"/></inv></m></default></SetTaskRequest>");
    EXPECT_FALSE(answer.Text("//mail:SetTaskResponse/mail:default/@id").empty()) << answer.body;
    // at(0) throws if no task was stored, so a missing task fails here rather than reading a null
    // entry.
    nlohmann::ordered_json task = server.Dump("user@example.com")["tasks"].at(0)["parsed"]["default"];
    EXPECT_EQ(task["status"], "COMP");
    // Numeric attributes are dumped as JSON numbers, while words and dates stay strings.
    EXPECT_EQ(task["priority"], 1);
    EXPECT_EQ(task["completed"], "20130310T120000Z");
    EXPECT_EQ(task["class"], "PRI");
    EXPECT_EQ(task["end"]["d"], "20130308");
    EXPECT_EQ(task["xprops"][0],
              nlohmann::ordered_json({{"name", "X-TARVIK-TASK-TOTAL-WORK"}, {"value", "90"}}));
}

// A valid weekly meeting in Amsterdam time with one changed and one cancelled occurrence, built
// from parts so that each case below changes one of them.
const std::string Organizer = "<or d=\"Boss\" a=\"boss@example.com\"/>";

// Builds a recurrence with a single add rule. parts holds the rule's children, which must already
// be in the order the server requires.
std::string Rule(const std::string& freq, const std::string& parts) {
    return "<recur><add><rule freq=\"" + freq + "\">" + parts + "</rule></add></recur>";
}

// Each field is one piece of the meeting: cases override one field with designated initialisers,
// and Xml() reassembles the whole. The default is weekly on Monday from 4 March 09:00 Amsterdam
// time, five times (4, 11, 18 and 25 March, 1 April). 11 March is moved to 12 March 14:00 and 18
// March is cancelled.
struct Meeting {
    std::string uid = "UID-1";
    std::string allDay = "0";
    std::string zones = ZoneElement;
    // Must start with the method and contain " fb". Xml() and Inv() split it there, treating the
    // part before as the method and the rest as the common attributes.
    std::string inv =
        "method=\"REQUEST\" fb=\"B\" transp=\"O\" name=\"Weekly\" loc=\"Room 1\" status=\"CONF\"";
    std::string dates = Date("s", "20130304T090000") + Date("e", "20130304T100000");
    std::string people = Organizer + "<at d=\"Ann\" a=\"ann@example.org\" role=\"REQ\" ptst=\"AC\"/>";
    std::string recur =
        Rule("WEE", "<interval ival=\"1\"/><byday><wkday day=\"MO\"/></byday><count num=\"5\"/>");
    // Empty by default and placed after recur, so cases can add elements there to test the order
    // of inv's children.
    std::string alarm = "";
    std::string body = "<su>Weekly</su><mp ct=\"text/plain\"><content>Agenda</content></mp>";
    // inv children of each changed and each cancelled occurrence
    std::vector<std::string> changed = {Date("s", "20130312T140000") + Date("e", "20130312T150000") +
                                        Date("exceptId", "20130311T090000") + Organizer};
    std::vector<std::string> cancelled = {Date("s", "20130318T090000") + Date("exceptId", "20130318T090000") +
                                          Organizer};

    // method is whatever text comes before fb: method="REQUEST" for the series and its exceptions,
    // and empty for a cancellation, which gives a harmless double space. allDay and uid are
    // appended last, so cases can change them separately from inv.
    std::string Inv(const std::string& method) const {
        return "<inv " + method + inv.substr(inv.find(" fb")) + " allDay=\"" + allDay + "\" uid=\"" + uid +
               "\">";
    }

    // Every m repeats zones, because a zone must be defined in the component that uses it.
    // Exceptions get ptst TE and the series' method; cancellations get no method.
    std::string Xml() const {
        std::string xml =
            "<SetAppointmentRequest xmlns=\"urn:tarvikMail\" l=\"10\"><default ptst=\"AC\"><m>" + zones +
            Inv(inv.substr(0, inv.find(" fb"))) + dates + people + recur + alarm + "</inv>" + body +
            "</m></default>";
        for (const std::string& occurrence : changed) {
            xml += "<except ptst=\"TE\"><m>" + zones + Inv(inv.substr(0, inv.find(" fb"))) + occurrence +
                   "</inv></m></except>";
        }
        for (const std::string& occurrence : cancelled) {
            xml += "<cancel><m>" + zones + Inv("") + occurrence + "</inv></m></cancel>";
        }
        return xml + "</SetAppointmentRequest>";
    }
};

// The all-day flag and other extra inv attributes come from invAttributes, and extra inv children
// come from children. zones go before inv so that a case can add a zone the server must refuse.
std::string Task(const std::string& invAttributes, const std::string& children,
                 const std::string& zones = "") {
    return "<SetTaskRequest xmlns=\"urn:tarvikMail\" l=\"15\"><default ptst=\"NE\"><m>" + zones +
           "<inv method=\"REQUEST\" fb=\"B\" transp=\"O\" name=\"Report\" loc=\"\" percentComplete=\"0\" "
           "priority=\"5\" uid=\"T-1\" status=\"NEED\" " +
           invAttributes + "><s d=\"20130301\"/><e d=\"20130308\"/><or a=\"user@example.com\"/>" + children +
           "</inv></m></default></SetTaskRequest>";
}

// Replaces the first occurrence only. from must be present, because a npos position makes
// std::string::replace throw out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// A case with an empty reason must be stored. Every other case must fail with
// service.INVALID_REQUEST and a fault text that contains its reason. The final count shows that no
// refused request left an item behind.
TEST_F(CalendarTest, RefusesWhatTheImporterCannotHaveMeantNamingIt) {
    const Meeting valid;
    // UTC times, so the single appointment needs no zone.
    const std::string times = "<s d=\"20130304T090000Z\"/><e d=\"20130304T100000Z\"/>";
    // A plain tree with only a default holder and no uid, zone or recurrence, which must be
    // accepted.
    const std::string single =
        R"(<SetAppointmentRequest xmlns="urn:tarvikMail" l="10"><default ptst="AC"><m>)"
        R"(<inv method="REQUEST" fb="B" transp="O" allDay="0" name="x" loc="">)" +
        times + "</inv></m></default></SetAppointmentRequest>";
    const std::string validXml = valid.Xml();
    // Cuts out the whole default holder, from <default up to the first <except, so that one case
    // can insert it a second time.
    const std::string defaultHolder =
        validXml.substr(validXml.find("<default"), validXml.find("<except") - validXml.find("<default"));
    std::string otherUid = validXml;
    // Searches only after <except, so only the exception's uid changes while the series and the
    // cancellation keep UID-1. 11 is the length of uid="UID-1".
    otherUid.replace(otherUid.find("uid=\"UID-1\"", otherUid.find("<except")), 11, "uid=\"UID-2\"");
    // All-day with one known xprop. Each task case changes one attribute or child of this.
    const std::string validTask =
        Task("allDay=\"1\"", "<xprop name=\"X-TARVIK-TASK-TOTAL-WORK\" value=\"90\"/>");
    // Worked cases against the default series (4, 11, 18 and 25 March, 1 April at 09:00 local):
    // exceptId 12 March is no occurrence; 11 March at 08:00 local is the right day at the wrong
    // hour; 8 April would be a sixth Monday, past count 5. Cancelling 11 March, which is already
    // moved, touches it twice. "zone not defined" also drops recur and both holders, so the
    // missing zone is the fault reported.
    struct Case {
        const char* name;
        std::string request;
        std::string reason;  // part of the fault's reason; empty for a request that is stored
    } cases[] = {
        {"the valid meeting", valid.Xml(), ""},
        {"the valid single appointment", single, ""},
        {"the valid task", validTask, ""},
        // holders and their order
        {"no default", "<SetAppointmentRequest xmlns=\"urn:tarvikMail\" l=\"10\"/>", "without default"},
        {"two defaults", Replaced(valid.Xml(), "<except", defaultHolder + "<except"),
         "misplaced element default"},
        {"cancel before except",
         Replaced(Meeting{.changed = {}}.Xml(), "</SetAppointmentRequest>",
                  "<except ptst=\"TE\"><m/></except></SetAppointmentRequest>"),
         "misplaced element except"},
        {"ptst on a cancellation", Replaced(valid.Xml(), "<cancel>", "<cancel ptst=\"AC\">"),
         "unexpected attribute ptst of cancel"},
        {"unknown ptst", Replaced(valid.Xml(), "<default ptst=\"AC\">", "<default ptst=\"YES\">"),
         "invalid ptst \"YES\""},
        // the order inside m and inv
        {"tz after inv", Meeting{.body = ZoneElement}.Xml(), "misplaced element tz in m"},
        {"su after mp",
         Meeting{.body = "<mp ct=\"text/plain\"><content>x</content></mp><su>Weekly</su>"}.Xml(),
         "misplaced element su in m"},
        {"organizer before the dates",
         Meeting{.dates = "", .people = Organizer + Date("s", "20130304T090000")}.Xml(),
         "misplaced element s in inv"},
        {"alarm before recur",
         Meeting{.recur = "",
                 .alarm = "<alarm action=\"DISPLAY\"><trigger><rel related=\"START\" neg=\"1\" "
                          "m=\"15\"/></trigger></alarm>" +
                          Meeting{}.recur}
             .Xml(),
         "misplaced element recur in inv"},
        {"unknown element in inv", Meeting{.alarm = "<geo lat=\"1\"/>"}.Xml(),
         "unexpected or misplaced element geo"},
        // attribute words
        {"unknown method", Meeting{.inv = Replaced(valid.inv, "REQUEST", "PUBLISH")}.Xml(), "invalid method"},
        {"unknown free/busy", Meeting{.inv = Replaced(valid.inv, "fb=\"B\"", "fb=\"X\"")}.Xml(),
         "invalid fb"},
        {"unknown transparency", Meeting{.inv = Replaced(valid.inv, "transp=\"O\"", "transp=\"X\"")}.Xml(),
         "invalid transp"},
        {"unknown all-day word", Meeting{.allDay = "yes"}.Xml(), "invalid allDay"},
        {"unknown status", Meeting{.inv = Replaced(valid.inv, "CONF", "DONE")}.Xml(), "invalid status"},
        {"unknown class", Meeting{.inv = valid.inv + " class=\"SECRET\""}.Xml(), "invalid class"},
        {"unknown inv attribute", Meeting{.inv = valid.inv + " color=\"1\""}.Xml(),
         "unexpected attribute color"},
        {"method on a cancellation",
         Replaced(valid.Xml(), "<cancel><m>" + ZoneElement + "<inv ",
                  "<cancel><m>" + ZoneElement + "<inv method=\"REQUEST\" "),
         "a cancellation has no method"},
        // dates
        {"not a date form", Meeting{.dates = Date("s", "2013-03-04T09:00")}.Xml(), "invalid date"},
        {"no such day", Meeting{.dates = Date("s", "20130229T090000")}.Xml(),
         "invalid date \"20130229T090000\""},
        {"no such hour", Meeting{.dates = Date("s", "20130304T240000")}.Xml(), "invalid date"},
        {"local time without zone", Meeting{.dates = "<s d=\"20130304T090000\"/>"}.Xml(),
         "a local time without time zone"},
        {"UTC time with zone", Meeting{.dates = Date("s", "20130304T090000Z")}.Xml(),
         "a UTC time with a time zone"},
        {"zone not defined in this m",
         Meeting{.zones = "", .recur = "", .changed = {}, .cancelled = {}}.Xml(),
         "is not defined in this component"},
        {"zone of the series used by an exception",
         Replaced(valid.Xml(), "<except ptst=\"TE\"><m>" + ZoneElement, "<except ptst=\"TE\"><m>"),
         "is not defined in this component"},
        {"all-day item with times", Meeting{.allDay = "1"}.Xml(), "an all-day item has dates without time"},
        {"timed item with days", Meeting{.dates = "<s d=\"20130304\"/>"}.Xml(),
         "a timed item needs date and time"},
        // 09:00 in Amsterdam is 08:00 UTC, so a text comparison would miss this
        {"end before start across zones",
         Meeting{.dates = Date("s", "20130304T090000") + "<e d=\"20130304T075900Z\"/>"}.Xml(),
         "end before start"},
        {"no start", Meeting{.dates = ""}.Xml(), "an appointment needs a start"},
        // time zones
        {"zone id with a colon", Replaced(valid.Xml(), "(GMT+01.00)", "(GMT+01:00)"), "time zone id with"},
        {"week 5 for the last week", Replaced(valid.Xml(), "week=\"-1\"", "week=\"5\""),
         "invalid week \"5\""},
        {"daylight offset without rules",
         Meeting{.zones = "<tz id=\"" + Zone + "\" stdoff=\"60\" dayoff=\"120\"/>"}.Xml(),
         "needs standard and daylight"},
        // recurrence rules
        {"hourly", Meeting{.recur = Rule("HOU", "<interval ival=\"1\"/>")}.Xml(), "invalid freq \"HOU\""},
        {"monthly by day and weekday",
         Meeting{.recur = Rule("MON",
                               "<interval ival=\"1\"/><byday><wkday day=\"MO\"/></byday><bymonthday "
                               "modaylist=\"4\"/>")}
             .Xml(),
         "a MON rule with \"interval byday bymonthday\""},
        {"monthly n-th without position",
         Meeting{.recur = Rule("MON", "<interval ival=\"1\"/><byday><wkday day=\"MO\"/></byday>")}.Xml(),
         "a MON rule with \"interval byday\""},
        {"yearly with interval",
         Meeting{.recur = Rule("YEA",
                               "<interval ival=\"1\"/><bymonthday modaylist=\"4\"/><bymonth molist=\"3\"/>")}
             .Xml(),
         "a YEA rule with"},
        {"weekdays out of order",
         Meeting{.recur = Rule("WEE",
                               "<interval ival=\"1\"/><byday><wkday day=\"WE\"/><wkday day=\"MO\"/></byday>")}
             .Xml(),
         "misplaced wkday \"MO\""},
        {"week day with position",
         Meeting{.recur = Rule("WEE", "<interval ival=\"1\"/><byday><wkday day=\"MO\" ordwk=\"1\"/></byday>")}
             .Xml(),
         "unexpected attribute ordwk"},
        {"two month days",
         Meeting{.recur = Rule("MON", "<interval ival=\"1\"/><bymonthday modaylist=\"4,18\"/>")}.Xml(),
         "invalid modaylist \"4,18\""},
        {"position 6",
         Meeting{.recur = Rule("MON",
                               "<interval ival=\"1\"/><byday><wkday day=\"MO\"/></byday><bysetpos "
                               "poslist=\"6\"/>")}
             .Xml(),
         "invalid poslist \"6\""},
        {"count before interval",
         Meeting{.recur = Rule("WEE", "<count num=\"5\"/><interval ival=\"1\"/>")}.Xml(),
         "misplaced element interval in rule"},
        {"until and count",
         Meeting{.recur = Rule("WEE", "<interval ival=\"1\"/><until d=\"20130401\"/><count num=\"5\"/>")}
             .Xml(),
         "either on a date or after a count"},
        {"until with a time",
         Meeting{.recur = Rule("WEE", "<interval ival=\"1\"/><until d=\"20130401T090000Z\"/>")}.Xml(),
         "until is a day"},
        {"recurrence in an exception",
         Meeting{.changed = {Date("s", "20130312T140000") + Date("exceptId", "20130311T090000") +
                             Meeting{}.recur}}
             .Xml(),
         "only the series carries a recurrence rule"},
        // changed and cancelled occurrences
        {"exception without exceptId", Meeting{.changed = {Date("s", "20130312T140000")}}.Xml(),
         "needs exceptId"},
        {"exceptId that is no occurrence",
         Meeting{.changed = {Date("s", "20130312T140000") + Date("exceptId", "20130312T090000")}}.Xml(),
         "exceptId 20130312T090000 is no occurrence of the series"},
        {"exceptId at another hour",
         Meeting{.changed = {Date("s", "20130312T140000") + Date("exceptId", "20130311T080000")}}.Xml(),
         "is no occurrence"},
        {"exceptId past the count",
         Meeting{.changed = {Date("s", "20130409T140000") + Date("exceptId", "20130408T090000")}}.Xml(),
         "is no occurrence"},
        {"an occurrence changed and cancelled",
         Meeting{.cancelled = {Date("s", "20130311T090000") + Date("exceptId", "20130311T090000")}}.Xml(),
         "changed or cancelled twice"},
        {"exceptions of a single appointment", Meeting{.recur = ""}.Xml(), "of an item without recurrence"},
        {"cancellation with an end",
         Meeting{.cancelled = {Date("s", "20130318T090000") + Date("e", "20130318T100000") +
                               Date("exceptId", "20130318T090000")}}
             .Xml(),
         "a cancellation has a start and no end"},
        {"cancellation starting elsewhere",
         Meeting{.cancelled = {Date("s", "20130318T100000") + Date("exceptId", "20130318T090000")}}.Xml(),
         "a cancellation starts at its exceptId"},
        {"exception with another uid", otherUid, "another uid than its series"},
        // organizer and attendees
        {"attendee without @",
         Meeting{.people = "<at a=\"/o=ExchangeLabs/cn=ann\" role=\"REQ\" ptst=\"NE\"/>"}.Xml(),
         "invalid address"},
        {"organizer without address", Meeting{.people = "<or d=\"Boss\"/>"}.Xml(),
         "missing attribute a of or"},
        {"display name with a double quote",
         Meeting{.people = "<or d=\"The &quot;Boss&quot;\" a=\"b@example.com\"/>"}.Xml(),
         "display name with a double quote"},
        {"empty display name", Meeting{.people = "<or d=\"\" a=\"b@example.com\"/>"}.Xml(), "empty d of or"},
        {"unknown role", Meeting{.people = "<at a=\"ann@example.org\" role=\"BOSS\" ptst=\"NE\"/>"}.Xml(),
         "invalid role"},
        {"unknown cutype",
         Meeting{.people = "<at a=\"ann@example.org\" role=\"NON\" cutype=\"ALIEN\" ptst=\"NE\"/>"}.Xml(),
         "invalid cutype"},
        // bodies
        {"html alone", Meeting{.body = "<mp ct=\"text/html\"><content>x</content></mp>"}.Xml(), "invalid ct"},
        {"html before text",
         Meeting{.body = "<mp ct=\"multipart/alternative\"><mp ct=\"text/html\"><content>x</content></mp><mp "
                         "ct=\"text/plain\"><content>x</content></mp></mp>"}
             .Xml(),
         "invalid ct \"text/html\""},
        // tasks
        {"task with a time zone", Task("allDay=\"1\"", "", ZoneElement), "a task has no time zones"},
        {"timed task", Task("allDay=\"0\"", ""), "a task's dates are days"},
        {"task with alarm",
         Task("allDay=\"1\"",
              "<alarm action=\"DISPLAY\"><trigger><rel related=\"START\" m=\"5\"/></trigger></alarm>"),
         "a task has no alarm"},
        {"task with an exception",
         Replaced(validTask, "</SetTaskRequest>", "<except ptst=\"NE\"><m/></except></SetTaskRequest>"),
         "misplaced element except"},
        {"unknown task property", Task("allDay=\"1\"", "<xprop name=\"X-OTHER\" value=\"1\"/>"),
         "xprop X-OTHER"},
        {"task properties out of order",
         Task("allDay=\"1\"",
              "<xprop name=\"X-TARVIK-TASK-COMPANIES\" value=\"ACME\"/><xprop "
              "name=\"X-TARVIK-TASK-TOTAL-WORK\" value=\"90\"/>"),
         "misplaced xprop X-TARVIK-TASK-TOTAL-WORK"},
        {"work that is no number",
         Task("allDay=\"1\"", "<xprop name=\"X-TARVIK-TASK-ACTUAL-WORK\" value=\"1h\"/>"),
         "invalid value \"1h\""},
        {"task property on an appointment",
         Meeting{.alarm = "<xprop name=\"X-TARVIK-TASK-COMPANIES\" value=\"ACME\"/>"}.Xml(),
         "xprop is for tasks"},
        {"completed in local time", Task("allDay=\"1\" completed=\"20130310T120000\"", ""),
         "completed must be a UTC time"},
        {"priority 10", Replaced(validTask, "priority=\"5\"", "priority=\"10\""), "invalid priority"},
    };
    // Counts the cases that must be stored, for comparison with the dump at the end.
    int stored = 0;
    for (const Case& c : cases) {
        Answer answer = client.Call(c.request);
        if (c.reason.empty()) {
            EXPECT_EQ(answer.FaultCode(), "") << c.name << ": " << answer.body;
            stored += 1;
            continue;
        }
        // The reason only needs to appear somewhere in soap:Text, so it can be a fragment of the
        // message, such as "invalid date".
        EXPECT_EQ(answer.FaultCode(), "service.INVALID_REQUEST") << c.name << ": " << answer.body;
        EXPECT_NE(answer.Text("//soap:Text").find(c.reason), std::string::npos)
            << c.name << ": " << answer.Text("//soap:Text");
    }
    nlohmann::ordered_json dump = server.Dump("user@example.com");
    // Appointments and tasks together must equal the accepted cases. The three accepted cases have
    // different uids or none, so none replaces another.
    EXPECT_EQ(dump["appointments"].size() + dump["tasks"].size(), static_cast<size_t>(stored));
}

// A zone with only a standard offset in minutes and no daylight rules. For example, 330 puts 09:00
// local at 03:30Z.
std::string ZoneWithoutDaylightSaving(const std::string& id, int offset) {
    return "<tz id=\"" + id + "\" stdoff=\"" + std::to_string(offset) + "\"/>";
}

// Daylight (660 minutes) starts in October and ends in April, so January is summer time. 09:00
// local on 7 January is 22:00Z on the 6th; in July, at 600 minutes, it is 23:00Z.
const std::string SydneyZone =
    "<tz id=\"Sydney\" stdoff=\"600\" dayoff=\"660\"><standard week=\"1\" wkday=\"1\" mon=\"4\" hour=\"3\" "
    "min=\"0\" sec=\"0\"/><daylight week=\"1\" wkday=\"1\" mon=\"10\" hour=\"2\" min=\"0\" sec=\"0\"/></tz>";

// Stores one series per case, then checks each dumped occurrence list by its size, its first
// entries and its last entry. The list stops before two years after the start. The third 4 March
// lies exactly two years on and is missing, and a daily series from 1 January 2013 ends on 31
// December 2014 after 730 days.
TEST_F(CalendarTest, DumpsTheOccurrencesOfEverySeriesForTwoYears) {
    // A start element in a zone other than Zone, such as Sydney or India.
    auto at = [](const std::string& zone, const std::string& start) {
        return "<s d=\"" + start + "\" tz=\"" + zone + "\"/>";
    };
    const std::string weekday =
        "<byday><wkday day=\"MO\"/><wkday day=\"TU\"/><wkday day=\"WE\"/><wkday "
        "day=\"TH\"/><wkday day=\"FR\"/></byday>";
    // first holds the opening entries, total the expected length and last the final entry, so a
    // long list is checked without writing it all out.
    struct Case {
        const char* name;
        Meeting meeting;
        std::vector<std::string> first;  // the list from its start (all of it when `total` is its size)
        // For a series without end, the two-year window sets the total: 24 months from 15 January
        // 2013, and 730 days for the daily UTC series.
        size_t total;
        // Timed items list UTC instants, while all-day items list plain dates such as 2013-03-18.
        std::string last;
    } cases[] = {
        {"daily across the change to summer time: the local hour stays",
         {.dates = Date("s", "20130328T090000"),
          .recur = Rule("DAI", "<interval ival=\"1\"/><count num=\"5\"/>")},
         {"2013-03-28T08:00:00Z", "2013-03-29T08:00:00Z", "2013-03-30T08:00:00Z", "2013-03-31T07:00:00Z",
          "2013-04-01T07:00:00Z"},
         5,
         "2013-04-01T07:00:00Z"},
        {"every other Monday and Wednesday until a day, across the change to winter time",
         {.dates = Date("s", "20131021T090000"),
          .recur = Rule("WEE",
                        "<interval ival=\"2\"/><byday><wkday day=\"MO\"/><wkday day=\"WE\"/></byday><until "
                        "d=\"20131120\"/>")},
         {"2013-10-21T07:00:00Z", "2013-10-23T07:00:00Z", "2013-11-04T08:00:00Z", "2013-11-06T08:00:00Z",
          "2013-11-18T08:00:00Z", "2013-11-20T08:00:00Z"},
         6,
         "2013-11-20T08:00:00Z"},
        {"monthly on the 15th without end",
         {.dates = Date("s", "20130115T090000"),
          .recur = Rule("MON", "<interval ival=\"1\"/><bymonthday modaylist=\"15\"/>")},
         {"2013-01-15T08:00:00Z", "2013-02-15T08:00:00Z", "2013-03-15T08:00:00Z", "2013-04-15T07:00:00Z"},
         24,
         "2014-12-15T08:00:00Z"},
        {"monthly on the second Tuesday, three times",
         {.dates = Date("s", "20130312T090000"),
          .recur =
              Rule("MON",
                   "<interval ival=\"1\"/><byday><wkday day=\"TU\"/></byday><bysetpos poslist=\"2\"/><count "
                   "num=\"3\"/>")},
         {"2013-03-12T08:00:00Z", "2013-04-09T07:00:00Z", "2013-05-14T07:00:00Z"},
         3,
         "2013-05-14T07:00:00Z"},
        {"monthly on the last weekday",
         {.dates = Date("s", "20130329T090000"),
          .recur = Rule("MON",
                        "<interval ival=\"1\"/>" + weekday + "<bysetpos poslist=\"-1\"/><count num=\"3\"/>")},
         {"2013-03-29T08:00:00Z", "2013-04-30T07:00:00Z", "2013-05-31T07:00:00Z"},
         3,
         "2013-05-31T07:00:00Z"},
        {"yearly on 4 March: the third is beyond two years",
         {.dates = Date("s", "20130304T090000"),
          .recur = Rule("YEA", "<bymonthday modaylist=\"4\"/><bymonth molist=\"3\"/><count num=\"3\"/>")},
         {"2013-03-04T08:00:00Z", "2014-03-04T08:00:00Z"},
         2,
         "2014-03-04T08:00:00Z"},
        {"yearly on the last Friday of November without end",
         {.dates = Date("s", "20131129T090000"),
          .recur = Rule(
              "YEA", "<byday><wkday day=\"FR\"/></byday><bymonth molist=\"11\"/><bysetpos poslist=\"-1\"/>")},
         {"2013-11-29T08:00:00Z", "2014-11-28T08:00:00Z", "2015-11-27T08:00:00Z"},
         3,
         "2015-11-27T08:00:00Z"},
        // A position counts as written: 5 is the fifth Friday, which November 2014 and 2015 lack.
        {"yearly on the fifth Friday of November",
         {.dates = Date("s", "20131129T090000"),
          .recur = Rule(
              "YEA", "<byday><wkday day=\"FR\"/></byday><bymonth molist=\"11\"/><bysetpos poslist=\"5\"/>")},
         {"2013-11-29T08:00:00Z"},
         1,
         "2013-11-29T08:00:00Z"},
        {"daily in UTC without end",
         {.zones = "",
          .dates = "<s d=\"20130101T090000Z\"/>",
          .recur = Rule("DAI", "<interval ival=\"1\"/>")},
         {"2013-01-01T09:00:00Z", "2013-01-02T09:00:00Z"},
         730,
         "2014-12-31T09:00:00Z"},
        {"weekly all-day",
         {.allDay = "1",
          .dates = Date("s", "20130304") + Date("e", "20130304"),
          .recur = Rule("WEE", "<interval ival=\"1\"/><byday><wkday day=\"MO\"/></byday><count num=\"3\"/>")},
         {"2013-03-04", "2013-03-11", "2013-03-18"},
         3,
         "2013-03-18"},
        {"southern hemisphere: summer time in January",
         {.zones = SydneyZone,
          .dates = at("Sydney", "20130107T090000"),
          .recur =
              Rule("WEE", "<interval ival=\"26\"/><byday><wkday day=\"MO\"/></byday><count num=\"2\"/>")},
         {"2013-01-06T22:00:00Z", "2013-07-07T23:00:00Z"},
         2,
         "2013-07-07T23:00:00Z"},
        {"zone without daylight saving",
         {.zones = ZoneWithoutDaylightSaving("India", 330),
          .dates = at("India", "20130304T090000"),
          .recur = Rule("DAI", "<interval ival=\"1\"/><count num=\"2\"/>")},
         {"2013-03-04T03:30:00Z", "2013-03-05T03:30:00Z"},
         2,
         "2013-03-05T03:30:00Z"},
        {"summer and winter in 4000, beyond libical's own transitions",
         {.dates = Date("s", "40000701T120000"),
          .recur = Rule("MON", "<interval ival=\"6\"/><bymonthday modaylist=\"1\"/><count num=\"2\"/>")},
         {"4000-07-01T10:00:00Z", "4001-01-01T11:00:00Z"},
         2,
         "4001-01-01T11:00:00Z"},
        {"before 1970, in a zone",
         {.dates = Date("s", "19600704T090000"),
          .recur = Rule("DAI", "<interval ival=\"1\"/><count num=\"2\"/>")},
         {"1960-07-04T07:00:00Z", "1960-07-05T07:00:00Z"},
         2,
         "1960-07-05T07:00:00Z"},
        {"changed and cancelled occurrences, one named in UTC",
         {.changed = {Date("s", "20130312T140000") + Date("e", "20130312T150000") +
                      Date("exceptId", "20130311T090000") + Organizer},
          .cancelled = {Date("s", "20130318T090000") + Date("exceptId", "20130318T090000") + Organizer,
                        "<s d=\"20130325T080000Z\"/><exceptId d=\"20130325T080000Z\"/>" + Organizer}},
         {"2013-03-04T08:00:00Z", "2013-03-12T13:00:00Z", "2013-04-01T07:00:00Z"},
         3,
         "2013-04-01T07:00:00Z"},
        {"a single appointment",
         {.dates = "<s d=\"20130304T090000Z\"/>", .recur = ""},
         {"2013-03-04T09:00:00Z"},
         1,
         "2013-03-04T09:00:00Z"},
        {"a single all-day event",
         {.allDay = "1", .zones = "", .dates = "<s d=\"20130304\"/><e d=\"20130306\"/>", .recur = ""},
         {"2013-03-04"},
         1,
         "2013-03-04"},
    };
    // Each case gets its own uid, series-N. A shared uid would make each series replace the one
    // before it.
    int number = 0;
    for (Case& c : cases) {
        c.meeting.uid = "series-" + std::to_string(++number);
        // Meeting's default moved and cancelled occurrences name 11 and 18 March at 09:00 local.
        // They are kept only for the case that tests them and cleared for every other series.
        if (std::string(c.name).find("changed") == std::string::npos) {
            c.meeting.changed = {};
            c.meeting.cancelled = {};
        }
        // ASSERT stops at the first refused series, because the comparison below relies on every
        // series having been stored.
        Answer answer = client.Call(c.meeting.Xml());
        ASSERT_EQ(answer.FaultCode(), "") << c.name << ": " << answer.Text("//soap:Text");
    }
    // Maps each uid to its occurrence list. In the second loop, operator[] yields null for a
    // missing uid, whose size of 0 fails the check.
    std::map<std::string, nlohmann::ordered_json> occurrences;
    nlohmann::ordered_json dump = server.Dump("user@example.com");
    for (const auto& item : dump["appointments"]) {
        occurrences[item["uid"]] = item["occurrences"];
    }
    number = 0;
    for (const Case& c : cases) {
        // Numbers the cases in the same order as the storing loop, so the uids match.
        const nlohmann::ordered_json& list = occurrences["series-" + std::to_string(++number)];
        ASSERT_EQ(list.size(), c.total) << c.name << ": " << list.dump();
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(list[i], c.first[i]) << c.name << ", occurrence " << i;
        }
        // Checks the end of the full list, which catches extra or missing entries beyond those in
        // first.
        EXPECT_EQ(list.back(), c.last) << c.name;
    }
}

// Each tree is valid, so the faults come from the store: an upload that does not exist, folder
// 999, and folder 1, which cannot contain appointments. l="10" is the folder the first test saw
// stored as /Calendar.
TEST_F(CalendarTest, RefusalsOfTheStoreComeAfterTheTreeIsChecked) {
    const std::string times = "<s d=\"20130304T090000Z\"/><e d=\"20130304T100000Z\"/>";
    // Builds a UTC appointment in the given folder, with after placed inside m following the inv,
    // such as an attach element.
    auto appointment = [&](const std::string& folder, const std::string& after) {
        return "<SetAppointmentRequest xmlns=\"urn:tarvikMail\" l=\"" + folder +
               "\"><default ptst=\"AC\"><m><inv method=\"REQUEST\" fb=\"B\" transp=\"O\" allDay=\"0\" "
               "name=\"x\" "
               "loc=\"\">" +
               times + "</inv>" + after + "</m></default></SetAppointmentRequest>";
    };
    EXPECT_EQ(client.Call(appointment("10", "<attach aid=\"0000:gone\"/>")).FaultCode(),
              "mail.NO_SUCH_UPLOAD");
    EXPECT_EQ(client.Call(appointment("999", "")).FaultCode(), "mail.NO_SUCH_FOLDER");
    EXPECT_EQ(client.Call(appointment("1", "")).FaultCode(), "mail.CANNOT_CONTAIN");
}

}  // namespace
}  // namespace TestServerTests
