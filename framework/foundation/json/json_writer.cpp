// The writer side of CQVJSONParser: tokens appended under the nesting states.
// Every operation checks all it needs before it appends anything, so a
// refused write leaves the text as it was.
#include <charconv>

#include "json_parser.h"

namespace {

constexpr std::u16string_view kSeparator = u"~\"\"";

template <typename Int>
void AppendDecimal(std::u16string& out, Int value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, result.ptr);
}

std::u16string_view BoolText(bool value) {
    return value ? u"true" : u"false";
}

}  // namespace

HRESULT CQVJSONParser::PrepareUnnamed(bool opensLevel) {
    const WriterState state = WriteLevel();
    if (state == WriterState::ObjectEmpty || state == WriterState::ObjectAfterMember) return E_FAIL;
    if (opensLevel && writeDepth_ + 1 >= capacity_) return E_FAIL;
    if (state == WriterState::TopAfterValue) {
        text_.append(kSeparator);
        WriteLevel() = WriterState::Start;
    } else if (state == WriterState::ListAfterValue) {
        text_.push_back(u',');
    }
    return S_OK;
}

void CQVJSONParser::FinishUnnamed(WriterState opened) {
    WriteLevel() = WriteLevel() == WriterState::Start ? WriterState::TopAfterValue : WriterState::ListAfterValue;
    if (opened != WriterState::Start) writeStack_[++writeDepth_] = opened;
}

HRESULT CQVJSONParser::PrepareMember(std::u16string_view key, bool opensLevel) {
    const WriterState state = WriteLevel();
    if (state != WriterState::ObjectEmpty && state != WriterState::ObjectAfterMember) return E_FAIL;
    if (opensLevel && writeDepth_ + 1 >= capacity_) return E_FAIL;
    if (state == WriterState::ObjectAfterMember) text_.push_back(u',');
    text_.push_back(u'"');
    Escape(key, text_);
    text_.append(u"\":");
    return S_OK;
}

void CQVJSONParser::FinishMember(WriterState opened) {
    WriteLevel() = WriterState::ObjectAfterMember;
    if (opened != WriterState::Start) writeStack_[++writeDepth_] = opened;
}

HRESULT CQVJSONParser::WriteString(std::u16string_view text) {
    const HRESULT hr = PrepareUnnamed(false);
    if (FAILED(hr)) return hr;
    text_.push_back(u'"');
    Escape(text, text_);
    text_.push_back(u'"');
    FinishUnnamed(WriterState::Start);
    return S_OK;
}

template <typename Int>
HRESULT CQVJSONParser::WriteInteger(Int value) {
    const HRESULT hr = PrepareUnnamed(false);
    if (FAILED(hr)) return hr;
    AppendDecimal(text_, value);
    FinishUnnamed(WriterState::Start);
    return S_OK;
}

HRESULT CQVJSONParser::WriteInt(INT value) { return WriteInteger(value); }
HRESULT CQVJSONParser::WriteInt64(LONGLONG value) { return WriteInteger(value); }

HRESULT CQVJSONParser::WriteBool(bool value) {
    const HRESULT hr = PrepareUnnamed(false);
    if (FAILED(hr)) return hr;
    text_.append(BoolText(value));
    FinishUnnamed(WriterState::Start);
    return S_OK;
}

HRESULT CQVJSONParser::BeginObject() {
    const HRESULT hr = PrepareUnnamed(true);
    if (FAILED(hr)) return hr;
    text_.push_back(u'{');
    FinishUnnamed(WriterState::ObjectEmpty);
    return S_OK;
}

HRESULT CQVJSONParser::BeginList() {
    const HRESULT hr = PrepareUnnamed(true);
    if (FAILED(hr)) return hr;
    text_.push_back(u'[');
    FinishUnnamed(WriterState::ListEmpty);
    return S_OK;
}

HRESULT CQVJSONParser::WriteNamedString(std::u16string_view key, std::u16string_view text) {
    const HRESULT hr = PrepareMember(key, false);
    if (FAILED(hr)) return hr;
    text_.push_back(u'"');
    Escape(text, text_);
    text_.push_back(u'"');
    FinishMember(WriterState::Start);
    return S_OK;
}

template <typename Int>
HRESULT CQVJSONParser::WriteNamedInteger(std::u16string_view key, Int value) {
    const HRESULT hr = PrepareMember(key, false);
    if (FAILED(hr)) return hr;
    AppendDecimal(text_, value);
    FinishMember(WriterState::Start);
    return S_OK;
}

HRESULT CQVJSONParser::WriteNamedInt(std::u16string_view key, INT value) { return WriteNamedInteger(key, value); }

HRESULT CQVJSONParser::WriteNamedInt64(std::u16string_view key, LONGLONG value) {
    return WriteNamedInteger(key, value);
}

HRESULT CQVJSONParser::WriteNamedBool(std::u16string_view key, bool value) {
    const HRESULT hr = PrepareMember(key, false);
    if (FAILED(hr)) return hr;
    text_.append(BoolText(value));
    FinishMember(WriterState::Start);
    return S_OK;
}

HRESULT CQVJSONParser::BeginNamedObject(std::u16string_view key) {
    const HRESULT hr = PrepareMember(key, true);
    if (FAILED(hr)) return hr;
    text_.push_back(u'{');
    FinishMember(WriterState::ObjectEmpty);
    return S_OK;
}

HRESULT CQVJSONParser::BeginNamedList(std::u16string_view key) {
    const HRESULT hr = PrepareMember(key, true);
    if (FAILED(hr)) return hr;
    text_.push_back(u'[');
    FinishMember(WriterState::ListEmpty);
    return S_OK;
}

HRESULT CQVJSONParser::Close(WriterState empty, WriterState afterValue, char16_t bracket) {
    const WriterState state = WriteLevel();
    if (writeDepth_ == 0 || (state != empty && state != afterValue)) return E_FAIL;
    text_.push_back(bracket);
    --writeDepth_;
    return S_OK;
}

HRESULT CQVJSONParser::EndObject() {
    return Close(WriterState::ObjectEmpty, WriterState::ObjectAfterMember, u'}');
}

HRESULT CQVJSONParser::EndList() {
    return Close(WriterState::ListEmpty, WriterState::ListAfterValue, u']');
}
