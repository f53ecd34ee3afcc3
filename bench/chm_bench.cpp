// Every middleware answer is verified before it is read: a credit-purchase
// menu tree of 200 items, and the same tree against the generated verifier,
// which checks less.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "financial/chm.h"

namespace {

// 20 top-level items with 10 children each, every item with its texts.
std::vector<uint8_t> menu_answer() {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<ulmir::UlmirMenu>> top;
  for (int i = 0; i < 20; ++i) {
    std::vector<flatbuffers::Offset<ulmir::UlmirMenu>> children;
    for (int j = 0; j < 10; ++j) {
      const std::string id = std::to_string(i) + "." + std::to_string(j);
      children.push_back(ulmir::CreateUlmirMenuDirect(b, id.c_str(), "p", "product name",
                                                      "120000", nullptr, 1, "org"));
    }
    top.push_back(ulmir::CreateUlmirMenuDirect(b, std::to_string(i).c_str(), nullptr, "group",
                                               nullptr, &children));
  }
  const auto body = ulmir::CreateUlmirMenusDirect(b, &top);
  b.Finish(ChmPos::CreateChmPosRootDirect(b, ChmPos::Body::ulmir_UlmirMenus, body.Union(), "ok"));
  return {b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()};
}

void BM_ChmVerifyMenuTree(benchmark::State& state) {
  const std::vector<uint8_t> m = menu_answer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zel_financial_verify_chm_root(m.data(), static_cast<int64_t>(m.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size()));
}
BENCHMARK(BM_ChmVerifyMenuTree);

void BM_ChmGeneratedVerifierMenuTree(benchmark::State& state) {
  const std::vector<uint8_t> m = menu_answer();
  for (auto _ : state) {
    flatbuffers::Verifier v(m.data(), m.size(), ZEL_CHM_MAX_DEPTH);
    benchmark::DoNotOptimize(v.VerifyBuffer<ChmPos::ChmPosRoot>(nullptr));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.size()));
}
BENCHMARK(BM_ChmGeneratedVerifierMenuTree);

}  // namespace
