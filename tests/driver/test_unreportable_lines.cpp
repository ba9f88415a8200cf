// Skipping the lines that provably stay at or below the reporting threshold
// changes no reported row: over the whole 3400-10000 A window of the shared
// line library, on all sixteen built-in models at 0, 2 and 5 km/s, the lines
// reported and their widths are the same bit for bit with and without skipping;
// and so with the modern physics (its own bound alone) on the sixteen models and
// three models of the grid, at thresholds of 10 and 100 mA.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <tuple>
#include <variant>
#include <memory>

#include "driver/equivalent_widths.hpp"
#include "driver/line_loop.hpp"
#include "driver/requests.hpp"
#include "model/model_grid.hpp"
#include "test_support.hpp"

namespace tavek {
namespace {

TEST(UnreportableLines, SkippingThemChangesNoReportedRowOnTheWholeLibrary) {
#ifdef TAVEK_SANITIZED
  GTEST_SKIP() << "48 full windows: run in the optimised build only";
#endif
  const auto data = testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "shared line library not found (set TAVEK_SHARED_DATA)";
  auto store = std::make_unique<LineStore>();
  load_line_store({3400, 10000}, data, *store);
  ASSERT_GT(store->count, 90000);
  for (float microturbulence : {0.0f, 2.0f, 5.0f}) {
    for (int cls = 1; cls <= 2; ++cls) {
      for (int teff = 1; teff <= NTEFF; ++teff) {
        ModelAtmosphere model;
        GasState gas;
        prepare_builtin_model(cls, teff, model, gas);
        const ElementTable elements = builtin_element_table();
        ContinuumCaches caches;
        const LineContextTables tables = precompute_line_context(model, gas, elements, microturbulence, caches);
        std::vector<LineOutcome> full, skipping;
        compute_lines(*store, {model, gas, elements, microturbulence, tables, 10.0f, false}, full, 2);
        compute_lines(*store, {model, gas, elements, microturbulence, tables, 10.0f, true}, skipping, 2);
        int reported = 0, skipped = 0, unusable_full = 0, unusable_skipping = 0;
        for (std::size_t s = 0; s < full.size(); ++s) {
          const LineResult& a = full[s].result;
          const LineResult& b = skipping[s].result;
          ASSERT_EQ(a.reported, b.reported) << cls << "/" << teff << " " << microturbulence << " slot " << s;
          if (a.reported) {
            ASSERT_EQ(std::memcmp(&a.equivalent_width, &b.equivalent_width, sizeof(float)), 0) << s;
            ASSERT_EQ(a.strong_line_unresolved, b.strong_line_unresolved) << s;
          }
          reported += a.reported;
          skipped += b.skipped_as_weak;
          unusable_full += a.optical_depth_unusable;
          unusable_skipping += b.optical_depth_unusable;
        }
        EXPECT_EQ(unusable_full, unusable_skipping) << cls << "/" << teff << " " << microturbulence;
        EXPECT_GT(skipped, store->count / 2) << cls << "/" << teff << " " << microturbulence;
        EXPECT_GT(reported, 300);
      }
    }
  }
}

TEST(UnreportableLines, TheModernPhysicsSkipsThemWithoutChangingAReportedRow) {
#ifdef TAVEK_SANITIZED
  GTEST_SKIP() << "whole windows: run in the optimised build only";
#endif
  const auto data = testing::shared_data_dir();
  if (data.empty()) GTEST_SKIP() << "shared line library not found (set TAVEK_SHARED_DATA)";
  auto store = std::make_unique<LineStore>();
  load_line_store({3400, 10000}, data, *store);
  const std::span<const LineRecord> records(store->slots.data(), static_cast<std::size_t>(store->count));
  std::vector<ModelSource> models;
  for (const ModelChoice& m : builtin_models()) models.emplace_back(m);
  for (const auto& [teff, logg, mh] : {std::tuple{5777.0f, 4.44f, 0.0f}, {4000.0f, 1.5f, -0.5f}, {9000.0f, 4.0f, 0.2f}}) {
    GridModelRequest r;
    r.teff = teff;
    r.logg = logg;
    r.mh = mh;
    models.emplace_back(grid_model(r, MODERN_FILE_DEPTHS));
  }
  PhysicsChoice modern;
  modern.set = Physics::Modern;
  long lines = 0, skipped = 0;
  for (const ModelSource& source : models) {
    for (const float threshold : {10.0f, 100.0f}) {
      if (threshold > 10.0f && std::holds_alternative<ModelChoice>(source) &&
          std::get<ModelChoice>(source).teff_choice % 4 != 0)
        continue;  // 100 mA: on four of the built-in models
      const ElementTable elements = builtin_element_table();
      const auto full = prepare_model(source, elements, 2.0f, threshold, false, modern);
      const auto skipping = prepare_model(source, elements, 2.0f, threshold, true, modern);
      const std::vector<LineOutcome> a = full->compute(records, 2), b = skipping->compute(records, 2);
      int reported = 0, left_out = 0;
      for (std::size_t s = 0; s < a.size(); ++s) {
        const LineResult& x = a[s].result;
        const LineResult& y = b[s].result;
        ASSERT_EQ(x.reported, y.reported) << model_name(source) << " " << threshold << " slot " << s << ": W "
                                          << x.equivalent_width;
        ASSERT_EQ(x.optical_depth_unusable, y.optical_depth_unusable) << model_name(source) << " slot " << s;
        if (x.reported) {
          ASSERT_EQ(std::memcmp(&x.equivalent_width, &y.equivalent_width, sizeof(float)), 0) << s;
          ASSERT_EQ(x.strong_line_unresolved, y.strong_line_unresolved) << s;
        }
        reported += x.reported;
        left_out += y.skipped_as_weak;
      }
      if (threshold == 10.0f) {
        EXPECT_GT(reported, 100) << model_name(source);
      }
      lines += static_cast<long>(a.size());
      skipped += left_out;
    }
  }
  std::printf("modern physics: %ld of %ld lines left out unreported (%.0f %%)\n", skipped, lines,
              100.0 * static_cast<double>(skipped) / static_cast<double>(lines));
  EXPECT_GT(skipped, lines / 3);
}

// The same, quickly (and under the sanitizers): lines of several species swept in log gf across
// the threshold, on five models with the modern physics.
TEST(UnreportableLines, ModernLinesSweptAcrossTheThresholdAreSkippedOnlyBelowIt) {
  const LineRecord shapes[] = {{26, 1, 525.021f, 0.12f, -4.9f}, {26, 2, 523.462f, 3.22f, -2.2f},
                               {20, 2, 849.802f, 1.69f, -1.3f}, {11, 1, 568.821f, 2.10f, -0.5f},
                               {3, 1, 670.78f, 0.0f, 0.17f},    {56, 2, 455.403f, 0.0f, -1.0f},
                               {8, 1, 777.194f, 9.15f, 0.3f},   {22, 2, 501.366f, 1.58f, -2.0f}};
  std::vector<LineRecord> records;
  for (const LineRecord& shape : shapes)
    for (int step = -30; step <= 30; ++step) {
      LineRecord r = shape;
      r.log_gf = shape.log_gf + 0.1f * static_cast<float>(step);
      records.push_back(r);
    }
  std::vector<ModelSource> models;
  for (const char* name : {"dwarf-6000", "giant-6000", "dwarf-10000", "giant-20000"}) models.emplace_back(*find_builtin_model(name));
  GridModelRequest cool;
  cool.teff = 4000.0f;
  cool.logg = 1.5f;
  cool.mh = -0.5f;
  models.emplace_back(grid_model(cool, MODERN_FILE_DEPTHS));
  PhysicsChoice modern;
  modern.set = Physics::Modern;
  int skipped = 0;
  for (const ModelSource& source : models) {
    const auto full = prepare_model(source, builtin_element_table(), 2.0f, 10.0f, false, modern);
    const auto skipping = prepare_model(source, builtin_element_table(), 2.0f, 10.0f, true, modern);
    const std::vector<LineOutcome> a = full->compute(records, 1), b = skipping->compute(records, 1);
    for (std::size_t s = 0; s < a.size(); ++s) {
      const LineResult& x = a[s].result;
      const LineResult& y = b[s].result;
      ASSERT_EQ(x.reported, y.reported) << model_name(source) << " Z " << records[s].atomic_number << " log gf "
                                        << records[s].log_gf << ": W " << x.equivalent_width;
      if (y.skipped_as_weak) {
        EXPECT_LT(x.equivalent_width, 10.0f / 1.5f);  // the bound holds with its safety factor
        ++skipped;
      } else if (!x.optical_depth_unusable) {
        ASSERT_EQ(std::memcmp(&x.equivalent_width, &y.equivalent_width, sizeof(float)), 0) << s;
      }
    }
  }
  EXPECT_GT(skipped, static_cast<int>(records.size()));  // a fifth of the lines or more
}

}  // namespace
}  // namespace tavek
