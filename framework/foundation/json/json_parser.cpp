// Construction, text hand-over and rewinding of CQVJSONParser.
#include "json_parser.h"

#include "win/utf.h"

CQVJSONParser::CQVJSONParser() {
    writeStack_[0] = WriterState::Start;
}

CQVJSONParser::~CQVJSONParser() = default;

HRESULT CQVJSONParser::Reset(LPCWSTR text) {
    return Reset(qv::WideView(text));
}

HRESULT CQVJSONParser::ResetBorrowed(std::u16string_view text) {
    // Must come before input_ is set, because Reset points input_ at the parser's own text.
    Reset(std::u16string_view());
    input_ = text;
    return S_OK;
}

HRESULT CQVJSONParser::Reset(std::u16string_view text) {
    text_.assign(text);
    length_ = text_.size();
    // Taken again after the assign, which may have moved the storage the old view pointed to.
    input_ = text_;
    writeDepth_ = 0;
    writeStack_[0] = WriterState::Start;
    readPosition_ = 0;
    return S_OK;
}

HRESULT CQVJSONParser::GetOutput(std::u16string& text) {
    if (writeDepth_ != 0) return E_FAIL;
    writeStack_[0] = WriterState::TopAfterValue;
    // Copies length_ units only, as text_ may have spare room behind them.
    text.assign(text_.data(), length_);
    return S_OK;
}
