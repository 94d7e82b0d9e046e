// Status.cpp - statuses: code, message and named attributes behind one pointer.
#include "Status.h"

#include <string>
#include <vector>

namespace Util {

// The type says which value counts; SetAttribute keeps the other one at 0 or "".
struct StatusAttribute {
    std::string name;
    Status::AttributeType type;
    short number;
    std::string text;
};

// Attributes stay in the order in which their names were first set. Names are unique, because both
// SetAttribute overloads look for the name before they append.
struct StatusData {
    long code;
    std::string message;
    std::vector<StatusAttribute> attributes;
};

namespace {

// Building a std::string from a null pointer is undefined, so null texts become "" here.
const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}

} // namespace

Status::Status(long code, const char* message) : m_data(new StatusData{code, TextOrEmpty(message), {}}) {}

// A deep copy: attributes set later on one status do not show in the other.
Status::Status(const Status& other) : m_data(new StatusData(*other.m_data)) {}

Status& Status::operator=(const Status& other) {
    // Copy first: after a failed copy this status is still whole.
    StatusData* copy = new StatusData(*other.m_data);
    // As the copy already exists, assigning a status to itself works too.
    delete m_data;
    m_data = copy;
    return *this;
}

Status::~Status() {
    delete m_data;
}

const Status& Status::GetSucceeded() {
    // Never destroyed, so that statuses copied from it during the process's
    // own teardown still find it.
    static const Status* succeeded = new Status(0, "");
    return *succeeded;
}

void Status::SetAttribute(const char* name, short value) {
    int index = FindAttribute(name);
    if (index < 0) {
        m_data->attributes.push_back(StatusAttribute{TextOrEmpty(name), AttributeNumber, value, ""});
        return;
    }
    // A known name keeps its index and takes the new type as well as the new value, so a text
    // attribute can become a number.
    StatusAttribute& attribute = m_data->attributes[index];
    attribute.type = AttributeNumber;
    attribute.number = value;
    attribute.text.clear();
}

void Status::SetAttribute(const char* name, const char* value) {
    int index = FindAttribute(name);
    if (index < 0) {
        m_data->attributes.push_back(StatusAttribute{TextOrEmpty(name), AttributeText, 0, TextOrEmpty(value)});
        return;
    }
    StatusAttribute& attribute = m_data->attributes[index];
    attribute.type = AttributeText;
    attribute.number = 0;
    attribute.text = TextOrEmpty(value);
}

long Status::GetCode() const {
    return m_data->code;
}

// The pointer goes into this status's own data and dies when the status is assigned to or
// destroyed.
const char* Status::GetMessageText() const {
    return m_data->message.c_str();
}

int Status::GetAttributeCount() const {
    return static_cast<int>(m_data->attributes.size());
}

const char* Status::GetAttributeName(int index) const {
    if (index < 0 || index >= GetAttributeCount())
        return nullptr;
    // Setting an attribute can also end this pointer's life, as appending may move the stored
    // strings.
    return m_data->attributes[index].name.c_str();
}

// An index out of range reads as AttributeNumber, which a real number attribute gives too; only
// GetAttributeCount tells them apart.
Status::AttributeType Status::GetAttributeType(int index) const {
    if (index < 0 || index >= GetAttributeCount())
        return AttributeNumber;
    return m_data->attributes[index].type;
}

short Status::GetAttributeNumber(int index) const {
    if (index < 0 || index >= GetAttributeCount())
        return 0;
    return m_data->attributes[index].number;
}

// Null means a bad index or a number attribute; an empty text attribute gives "".
const char* Status::GetAttributeText(int index) const {
    if (index < 0 || index >= GetAttributeCount() || m_data->attributes[index].type != AttributeText)
        return nullptr;
    return m_data->attributes[index].text.c_str();
}

// Compares names exactly, case included, and returns -1 when none matches. A null name looks for
// the attribute named "".
int Status::FindAttribute(const char* name) const {
    std::string wanted = TextOrEmpty(name);
    for (int index = 0; index < GetAttributeCount(); ++index) {
        if (m_data->attributes[index].name == wanted)
            return index;
    }
    return -1;
}

} // namespace Util
