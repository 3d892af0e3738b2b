// Fuzzes CQVSerializableList<record>::UnserializeFromString with a small
// record of every member kind. Whatever was read, what the list holds must
// write out, and that text must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "sample_records.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = qvfuzz::ToText(data, size);
    CQVSerializableList<qvtest::SampleItem> list;
    const HRESULT hr = list.UnserializeFromString(text);
    Check(hr == S_OK || hr == E_FAIL || hr == QV_E_JSON_NOT_A_NUMBER);

    std::u16string written;
    Check(list.SerializeToString(written) == S_OK);
    CQVSerializableList<qvtest::SampleItem> again;
    Check(again.UnserializeFromString(written) == S_OK);
    Check(again.GetCount() == list.GetCount());
    std::u16string rewritten;
    Check(again.SerializeToString(rewritten) == S_OK);
    Check(rewritten == written);
    return 0;
}
