/*
 * Names the 32-bit MAPI property tags, store support bits and attachment values that the reading
 * side asks GetProps, OpenProperty and tables for, and that its own tables of profiles, services
 * and stores fill. Each tag holds the property id in its high 16 bits and the value type in its
 * low 16 bits: 0x001F Unicode text, 0x001E 8-bit text, 0x0102 binary, 0x0003 32-bit integer,
 * 0x000B boolean, 0x0040 time, 0x000D object and 0x1102 multi-valued binary. Tags that share an id
 * and differ only in type name the same property, so code that compares by PROP_ID, as
 * ConfigureMsgService does, accepts either form. The int32_t constants are values and bits to
 * compare property contents with; they are not tags.
 */
#pragma once
// Property tags the source side reads, with MAPI's names. Text tags come in the Unicode form (_W)
// and, where a caller asks for the 8-bit form, as _A. All texts reach callers as UTF-8 either way.

#include "mapi/platform/MapiDefs.h"

// Store.
constexpr uint32_t PR_DEFAULT_STORE = 0x3400000B;
// A PT_LONG holding the STORE_* bits below, each tested with a bitwise and: a mask of 0x00040820
// holds STORE_UNICODE_OK, STORE_RTF_OK and STORE_ATTACH_OK and nothing else.
constexpr uint32_t PR_STORE_SUPPORT_MASK = 0x340D0003;
// Binary; Session::GetMsgStoresTable puts the PST provider uid here in every row.
constexpr uint32_t PR_MDB_PROVIDER = 0x34140102;
constexpr uint32_t PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
constexpr uint32_t PR_IPM_OUTBOX_ENTRYID = 0x35E20102;
constexpr uint32_t PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102;
constexpr uint32_t PR_IPM_SENTMAIL_ENTRYID = 0x35E40102;
constexpr uint32_t PR_FINDER_ENTRYID = 0x35E70102;
constexpr uint32_t PR_IPM_APPOINTMENT_ENTRYID = 0x36D00102;
constexpr uint32_t PR_IPM_CONTACT_ENTRYID = 0x36D10102;
constexpr uint32_t PR_IPM_JOURNAL_ENTRYID = 0x36D20102;
constexpr uint32_t PR_IPM_NOTE_ENTRYID = 0x36D30102;
constexpr uint32_t PR_IPM_TASK_ENTRYID = 0x36D40102;
constexpr uint32_t PR_IPM_DRAFTS_ENTRYID = 0x36D70102;
// Type 0x1102 is multi-valued binary, so one value holds a list of entry ids.
constexpr uint32_t PR_ADDITIONAL_REN_ENTRYIDS = 0x36D81102;

// Profiles and services.
constexpr uint32_t PR_DISPLAY_NAME_A = 0x3001001E;
constexpr uint32_t PR_DEFAULT_PROFILE = 0x3D04000B;
constexpr uint32_t PR_SERVICE_NAME_W = 0x3D09001F;
// The 16 raw bytes of a service's uid, which ConfigureMsgService takes back as its key.
constexpr uint32_t PR_SERVICE_UID = 0x3D0C0102;
constexpr uint32_t PR_PROVIDER_DISPLAY_W = 0x3006001F;
// The 8-bit and Unicode forms share id 0x6700: ConfigureMsgService matches either by PROP_ID, and
// GetProps hands both back as UTF-8.
constexpr uint32_t PR_PST_PATH = 0x6700001E;
constexpr uint32_t PR_PST_PATH_W = 0x6700001F;
// The code page of the store's 8-bit strings, when the user names it (our PST service's own setting).
constexpr uint32_t PR_PST_CODEPAGE = 0x67200003;

// Every object.
constexpr uint32_t PR_ENTRYID = 0x0FFF0102;
// A PT_LONG such as MAPI_MAILUSER (6), which the session's mail users carry.
constexpr uint32_t PR_OBJECT_TYPE = 0x0FFE0003;
constexpr uint32_t PR_RECORD_KEY = 0x0FF90102;
constexpr uint32_t PR_INSTANCE_KEY = 0x0FF60102;
constexpr uint32_t PR_DISPLAY_NAME_W = 0x3001001F;
// Type 0x0040 is PT_SYSTIME, as are the other time tags here.
constexpr uint32_t PR_CREATION_TIME = 0x30070040;
constexpr uint32_t PR_LAST_MODIFICATION_TIME = 0x30080040;
// Binary; on the session's mail users it holds the upper-case "TYPE:ADDRESS" text.
constexpr uint32_t PR_SEARCH_KEY = 0x300B0102;
constexpr uint32_t PR_ROWID = 0x30000003;

// Folders.
constexpr uint32_t PR_CONTAINER_CLASS_W = 0x3613001F;
constexpr uint32_t PR_CONTENT_COUNT = 0x36020003;
constexpr uint32_t PR_CONTENT_UNREAD = 0x36030003;
constexpr uint32_t PR_SUBFOLDERS = 0x360A000B;
constexpr uint32_t PR_FOLDER_TYPE = 0x36010003;
constexpr uint32_t PR_FOLDER_FLAGS = 0x66A80003;
// Binary entry id, of the same form that OpenEntry takes.
constexpr uint32_t PR_PARENT_ENTRYID = 0x0E090102;
constexpr uint32_t PR_ATTR_HIDDEN = 0x10F4000B;

// Messages.
constexpr uint32_t PR_MESSAGE_CLASS_W = 0x001A001F;
constexpr uint32_t PR_MESSAGE_FLAGS = 0x0E070003;
constexpr uint32_t PR_CLIENT_SUBMIT_TIME = 0x00390040;
constexpr uint32_t PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
constexpr uint32_t PR_SENDER_ADDRTYPE_W = 0x0C1E001F;
constexpr uint32_t PR_SENDER_EMAIL_ADDRESS_W = 0x0C1F001F;
constexpr uint32_t PR_SENDER_NAME_W = 0x0C1A001F;
constexpr uint32_t PR_SENDER_ENTRYID = 0x0C190102;
constexpr uint32_t PR_SENDER_SMTP_ADDRESS_W = 0x5D01001F;
constexpr uint32_t PR_SUBJECT_W = 0x0037001F;
// A body larger than kGetPropsLimit (32768 bytes) comes from GetProps as PT_ERROR
// MAPI_E_NOT_ENOUGH_MEMORY and has to be read with OpenProperty, which gives PT_UNICODE as
// UTF-16LE without a terminator.
constexpr uint32_t PR_BODY_W = 0x1000001F;
// Shares id 0x1013 with PR_BODY_HTML_W: GetProps returns a value stored with the other type as
// MAPI_E_NOT_FOUND, so a reader has to ask for the form the store kept.
constexpr uint32_t PR_HTML = 0x10130102;
constexpr uint32_t PR_BODY_HTML_W = 0x1013001F;  // the same body kept as a string (ANSI stores)
constexpr uint32_t PR_RTF_COMPRESSED = 0x10090102;
constexpr uint32_t PR_NATIVE_BODY_INFO = 0x10160003;
constexpr uint32_t PR_RTF_IN_SYNC = 0x0E1F000B;
constexpr uint32_t PR_INTERNET_CPID = 0x3FDE0003;
constexpr uint32_t PR_MESSAGE_CODEPAGE = 0x3FFD0003;
constexpr uint32_t PR_LAST_VERB_EXECUTED = 0x10810003;
constexpr uint32_t PR_FLAG_STATUS = 0x10900003;
constexpr uint32_t PR_SENT_REPRESENTING_ADDRTYPE_W = 0x0064001F;
constexpr uint32_t PR_SENT_REPRESENTING_ENTRYID = 0x00410102;
constexpr uint32_t PR_SENT_REPRESENTING_EMAIL_ADDRESS_W = 0x0065001F;
constexpr uint32_t PR_SENT_REPRESENTING_NAME_W = 0x0042001F;
constexpr uint32_t PR_SENT_REPRESENTING_SMTP_ADDRESS_W = 0x5D02001F;
constexpr uint32_t PR_REPLY_RECIPIENT_NAMES_W = 0x0050001F;
constexpr uint32_t PR_REPLY_RECIPIENT_ENTRIES = 0x004F0102;
// Both forms share id 0x007D and reach callers as UTF-8 either way.
constexpr uint32_t PR_TRANSPORT_MESSAGE_HEADERS_A = 0x007D001E;
constexpr uint32_t PR_TRANSPORT_MESSAGE_HEADERS_W = 0x007D001F;
constexpr uint32_t PR_IMPORTANCE = 0x00170003;
constexpr uint32_t PR_SENSITIVITY = 0x00360003;
constexpr uint32_t PR_INTERNET_MESSAGE_ID_A = 0x1035001E;
constexpr uint32_t PR_INTERNET_MESSAGE_ID_W = 0x1035001F;
constexpr uint32_t PR_URL_NAME_W = 0x6707001F;
constexpr uint32_t PR_MESSAGE_SIZE = 0x0E080003;
constexpr uint32_t PR_HASATTACH = 0x0E1B000B;
constexpr uint32_t PR_DISPLAY_TO_W = 0x0E04001F;
constexpr uint32_t PR_DISPLAY_CC_W = 0x0E03001F;
constexpr uint32_t PR_DISPLAY_BCC_W = 0x0E02001F;
constexpr uint32_t PR_CONVERSATION_TOPIC_W = 0x0070001F;
constexpr uint32_t PR_IN_REPLY_TO_ID_W = 0x1042001F;
constexpr uint32_t PR_INTERNET_REFERENCES_W = 0x1039001F;

// Recipients.
constexpr uint32_t PR_ADDRTYPE_W = 0x3002001F;
constexpr uint32_t PR_EMAIL_ADDRESS_W = 0x3003001F;
constexpr uint32_t PR_RECIPIENT_TYPE = 0x0C150003;
constexpr uint32_t PR_SMTP_ADDRESS_W = 0x39FE001F;

// Attachments.
constexpr uint32_t PR_ATTACH_NUM = 0x0E210003;
constexpr uint32_t PR_ATTACH_SIZE = 0x0E200003;
// Shares id 0x3701 with PR_ATTACH_DATA_OBJ (type 0x000D, object): data held by value is read as a
// stream through this tag, and an embedded message is opened with IAttach::OpenEmbeddedMessage.
constexpr uint32_t PR_ATTACH_DATA_BIN = 0x37010102;
constexpr uint32_t PR_ATTACH_DATA_OBJ = 0x3701000D;
constexpr uint32_t PR_ATTACH_EXTENSION_W = 0x3703001F;
constexpr uint32_t PR_ATTACH_CONTENT_DISPOSITION_W = 0x3716001F;
constexpr uint32_t PR_ATTACH_TAG = 0x37020102;
constexpr uint32_t PR_ATTACH_FILENAME_W = 0x3704001F;
// Compared with the values below; OpenEmbeddedMessage succeeds only for ATTACH_EMBEDDED_MSG (5).
constexpr uint32_t PR_ATTACH_METHOD = 0x37050003;
constexpr uint32_t PR_ATTACH_LONG_FILENAME_W = 0x3707001F;
constexpr uint32_t PR_RENDERING_POSITION = 0x370B0003;
constexpr uint32_t PR_ATTACH_MIME_TAG_W = 0x370E001F;
constexpr uint32_t PR_ATTACH_CONTENT_ID_W = 0x3712001F;
constexpr uint32_t PR_ATTACH_CONTENT_LOCATION_W = 0x3713001F;
constexpr uint32_t PR_ATTACH_FLAGS = 0x37140003;
constexpr uint32_t PR_ATTACHMENT_HIDDEN = 0x7FFE000B;

// PR_STORE_SUPPORT_MASK bits.
constexpr int32_t STORE_ENTRYID_UNIQUE = 0x00000001;
constexpr int32_t STORE_SEARCH_OK = 0x00000004;
constexpr int32_t STORE_ATTACH_OK = 0x00000020;
constexpr int32_t STORE_OLE_OK = 0x00000040;
constexpr int32_t STORE_RTF_OK = 0x00000800;
constexpr int32_t STORE_HTML_OK = 0x00010000;
constexpr int32_t STORE_UNICODE_OK = 0x00040000;

// PR_ATTACH_METHOD values.
constexpr int32_t NO_ATTACHMENT = 0;
constexpr int32_t ATTACH_BY_VALUE = 1;
constexpr int32_t ATTACH_EMBEDDED_MSG = 5;

// PR_ATTACH_FLAGS bits.
constexpr int32_t ATT_MHTML_REF = 0x4;  // the HTML body shows the attachment
constexpr int32_t ATTACH_OLE = 6;

// Contact properties.
constexpr uint32_t PR_CALLBACK_TELEPHONE_NUMBER_W = 0x3A02001F;
constexpr uint32_t PR_GENERATION_W = 0x3A05001F;
constexpr uint32_t PR_GIVEN_NAME_W = 0x3A06001F;
constexpr uint32_t PR_BUSINESS_TELEPHONE_NUMBER_W = 0x3A08001F;
constexpr uint32_t PR_HOME_TELEPHONE_NUMBER_W = 0x3A09001F;
constexpr uint32_t PR_SURNAME_W = 0x3A11001F;
constexpr uint32_t PR_COMPANY_NAME_W = 0x3A16001F;
constexpr uint32_t PR_TITLE_W = 0x3A17001F;
constexpr uint32_t PR_MOBILE_TELEPHONE_NUMBER_W = 0x3A1C001F;
constexpr uint32_t PR_CAR_TELEPHONE_NUMBER_W = 0x3A1E001F;
constexpr uint32_t PR_OTHER_TELEPHONE_NUMBER_W = 0x3A1F001F;
constexpr uint32_t PR_PAGER_TELEPHONE_NUMBER_W = 0x3A21001F;
constexpr uint32_t PR_PRIMARY_FAX_NUMBER_W = 0x3A23001F;
constexpr uint32_t PR_BUSINESS_FAX_NUMBER_W = 0x3A24001F;
constexpr uint32_t PR_HOME_FAX_NUMBER_W = 0x3A25001F;
constexpr uint32_t PR_HOME2_TELEPHONE_NUMBER_W = 0x3A2F001F;
// PT_SYSTIME, like the creation and modification times.
constexpr uint32_t PR_BIRTHDAY = 0x3A420040;
constexpr uint32_t PR_MIDDLE_NAME_W = 0x3A44001F;
constexpr uint32_t PR_DISPLAY_NAME_PREFIX_W = 0x3A45001F;
constexpr uint32_t PR_NICKNAME_W = 0x3A4F001F;
constexpr uint32_t PR_PERSONAL_HOME_PAGE_W = 0x3A50001F;
constexpr uint32_t PR_BUSINESS_HOME_PAGE_W = 0x3A51001F;
constexpr uint32_t PR_HOME_ADDRESS_CITY_W = 0x3A59001F;
constexpr uint32_t PR_HOME_ADDRESS_COUNTRY_W = 0x3A5A001F;
constexpr uint32_t PR_HOME_ADDRESS_POSTAL_CODE_W = 0x3A5B001F;
constexpr uint32_t PR_HOME_ADDRESS_STATE_OR_PROVINCE_W = 0x3A5C001F;
constexpr uint32_t PR_HOME_ADDRESS_STREET_W = 0x3A5D001F;
constexpr uint32_t PR_OTHER_ADDRESS_CITY_W = 0x3A5F001F;
constexpr uint32_t PR_OTHER_ADDRESS_COUNTRY_W = 0x3A60001F;
constexpr uint32_t PR_OTHER_ADDRESS_POSTAL_CODE_W = 0x3A61001F;
constexpr uint32_t PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W = 0x3A62001F;
constexpr uint32_t PR_OTHER_ADDRESS_STREET_W = 0x3A63001F;
