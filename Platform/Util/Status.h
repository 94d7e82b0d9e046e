// Status.h - the result of an operation: a code, a message and named attributes.
#pragma once

#include "UtilApi.h"

namespace Util {

struct StatusData;

// A status crosses module boundaries by value, so its layout is one pointer:
// the code, message and attributes live behind it, in memory that only
// VemoUtilities.dll allocates and frees.
class Status {
public:
    enum AttributeType : int { AttributeNumber = 0, AttributeText = 1 };

    // Code 0 is success; failures carry negative codes.
    VEMO_UTILITIES_API Status(long code, const char* message);
    VEMO_UTILITIES_API Status(const Status& other);
    VEMO_UTILITIES_API Status& operator=(const Status& other);
    VEMO_UTILITIES_API ~Status();

    // The process's success status: code 0, empty message, no attributes.
    VEMO_UTILITIES_API static const Status& GetSucceeded();

    // Attaches a named value; a name that is already attached gets the new value.
    VEMO_UTILITIES_API void SetAttribute(const char* name, short value);
    VEMO_UTILITIES_API void SetAttribute(const char* name, const char* value);

    VEMO_UTILITIES_API long GetCode() const;
    VEMO_UTILITIES_API const char* GetMessageText() const;

    // Attributes in the order they were first set.
    VEMO_UTILITIES_API int GetAttributeCount() const;
    VEMO_UTILITIES_API const char* GetAttributeName(int index) const;
    VEMO_UTILITIES_API AttributeType GetAttributeType(int index) const;
    // The number of a number attribute; 0 for a text attribute.
    VEMO_UTILITIES_API short GetAttributeNumber(int index) const;
    // The text of a text attribute; null for a number attribute.
    VEMO_UTILITIES_API const char* GetAttributeText(int index) const;
    // The index of the attribute with this exact name, or -1.
    VEMO_UTILITIES_API int FindAttribute(const char* name) const;

private:
    StatusData* m_data;
};

} // namespace Util
