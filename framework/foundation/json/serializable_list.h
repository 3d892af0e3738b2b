// CQVSerializableList<T>: a list of records or of strings, written as one
// JSON array and read back element by element.
//
// Reading stops at the first element that cannot be read, which is not an
// error in itself: a well-formed list ends when the element reader meets `]`;
// a malformed element then fails the end reader, and so the list. Elements
// read before a failure stay in the list.
//
// Each instance logs under a fixed class-name text, given by
// CQVSerializableListName<T>: a record type names its list with a member
//   static constexpr const char* kSerializableListName = "CQVSerializableList<class ns::Record>";
// (the logger keeps the first 49 characters of a function name).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json_parser.h"
#include "json_log.h"
#include "serializable.h"
#include "win/atl_list.h"
#include "win/cstring.h"
#include "win/utf.h"

template <typename T>
struct CQVSerializableListName {
    static constexpr const char* value = T::kSerializableListName;
};

template <>
struct CQVSerializableListName<CStringW> {
    static constexpr const char* value =
        "CQVSerializableList<class ATL::CStringT<wchar_t,class StrTraitATL<wchar_t,class ATL::ChTraitsCRT<wchar_t> > > >";
};

// How one element is written and read: a record through its own Serialize and
// Unserialize, unnamed; a string as an unnamed string value. Append reads one
// element onto the end of the list; a failed read adds nothing.
template <typename T>
struct CQVSerializableListElement {
    static_assert(std::is_base_of_v<CQVSerializable, T>, "list elements are records or strings");

    static HRESULT Write(CQVJSONParser& writer, const T& element) { return element.Serialize(writer, nullptr); }

    // Read in place into a fresh element at the tail, so a `null` element
    // keeps its defaults; one that cannot be read is taken off again.
    static HRESULT Append(CQVJSONParser& reader, CAtlList<T>& list) {
        const POSITION tail = list.AddTail();
        const HRESULT hr = list.GetAt(tail).Unserialize(reader, false);
        if (FAILED(hr)) list.RemoveTailNoReturn();
        return hr;
    }
};

template <>
struct CQVSerializableListElement<CStringW> {
    static HRESULT Write(CQVJSONParser& writer, const CStringW& element) { return writer.WriteString(element.AsView()); }
    static HRESULT Append(CQVJSONParser& reader, CAtlList<CStringW>& list) {
        std::u16string_view text;
        const HRESULT hr = reader.ReadString(text);
        if (SUCCEEDED(hr)) list.AddTail(CStringW(text));
        return hr;
    }
};

template <typename T>
class CQVSerializableList : public CQVSerializable, public CAtlList<T> {
public:
    // Ten elements a block, or as many as fit in 1,000 bytes: glibc serves a
    // larger request from its large bins, and each such request first merges
    // every small chunk freed before it, which cost a package's read several
    // percent (records of a few hundred bytes made 1.5 KB blocks).
    static constexpr UINT DefaultBlockSize() {
        constexpr std::size_t nodeBytes = sizeof(T) + 2 * sizeof(void*);
        return static_cast<UINT>(std::clamp<std::size_t>(1000 / nodeBytes, 1, 10));
    }

    explicit CQVSerializableList(UINT blockSize = DefaultBlockSize()) : CAtlList<T>(blockSize) {}
    CQVSerializableList(const CQVSerializableList& other)
        : CQVSerializable(other), CAtlList<T>(DefaultBlockSize()) {
        AppendAll(other);
    }
    CQVSerializableList& operator=(const CQVSerializableList& other) {
        if (this != &other) {
            CQVSerializable::operator=(other);
            this->RemoveAll();
            AppendAll(other);
        }
        return *this;
    }
    // A move takes the elements, never the reference count.
    CQVSerializableList(CQVSerializableList&& other) noexcept
        : CQVSerializable(other), CAtlList<T>(std::move(static_cast<CAtlList<T>&>(other))) {}
    CQVSerializableList& operator=(CQVSerializableList&& other) noexcept {
        CAtlList<T>::operator=(std::move(static_cast<CAtlList<T>&>(other)));
        return *this;
    }
    ~CQVSerializableList() override { this->RemoveAll(); }

    // Gives the first failure: of the opening, of an element, or of the
    // closing. A list that was opened is closed on every path (an element
    // closes what it opened itself), so the writer stays balanced.
    HRESULT Serialize(CQVJSONParser& writer, LPCWSTR name) const override {
        HRESULT hr = name != nullptr ? writer.BeginNamedList(qv::WideView(name)) : writer.BeginList();
        // Nothing was opened: closing now would close the enclosing level.
        if (FAILED(hr)) return hr;
        for (POSITION position = this->GetHeadPosition(); position != nullptr && SUCCEEDED(hr);) {
            hr = Element::Write(writer, this->GetNext(position));
        }
        const HRESULT closed = writer.EndList();
        return FAILED(hr) ? hr : closed;
    }

    // A `null` list leaves the elements as they were; a real list replaces them.
    HRESULT Unserialize(CQVJSONParser& reader, bool named) override {
        // The key only goes to the log: it is copied out only when the log takes it.
        std::u16string key;
        HRESULT begun = S_OK;
        if (!named) {
            begun = reader.ReadBeginList();
        } else if (qv::log::ShouldLog(QV_LOG_DEBUG, QV_LOGCAT_SERLZ | QV_LOGCAT_QCF)) {
            begun = reader.ReadBeginNamedList(key);
        } else {
            begun = reader.ReadBeginNamedList();
        }
        if (begun != QV_S_JSON_NULL) {
            if (FAILED(begun)) return begun;
            LogBoundary(named, u"Value retrieved from Json: [BEGIN LIST] %s", u"Value retrieved from Json: [BEGIN LIST]",
                        key);
            this->RemoveAll();
            // An element reader opens with an unnamed reader, which fails at
            // `]`: no element is begun there only to be taken off again.
            while (!reader.AtListEnd() && SUCCEEDED(Element::Append(reader, *this))) {
            }
            LogBoundary(named, u"Value retrieved from Json: [END LIST] %s", u"Value retrieved from Json: [END LIST]",
                        key);
        }
        return reader.ReadEndList();
    }

private:
    using Element = CQVSerializableListElement<T>;

    static const char* UnserializeFunctionName() {
        static const std::string name = std::string(CQVSerializableListName<T>::value) + "::Unserialize";
        return name.c_str();
    }

    static void LogBoundary(bool named, const char16_t* namedFormat, const char16_t* unnamedText,
                            const std::u16string& key) {
        if (named) {
            qv::json::Log(QV_LOG_DEBUG, QV_LOGCAT_SERLZ | QV_LOGCAT_QCF, UnserializeFunctionName(), namedFormat, key.c_str());
        } else {
            qv::json::Log(QV_LOG_DEBUG, QV_LOGCAT_SERLZ | QV_LOGCAT_QCF, UnserializeFunctionName(), unnamedText);
        }
    }

    void AppendAll(const CQVSerializableList& other) {
        for (POSITION position = other.GetHeadPosition(); position != nullptr;) this->AddTail(other.GetNext(position));
    }
};
