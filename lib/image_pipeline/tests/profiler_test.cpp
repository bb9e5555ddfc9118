/*
 * Tests the profiler's tree of named records, its limits and its report. A context belongs to one
 * thread and tracks the open record: entering finds or adds a child of that record and makes it
 * current, and leaving goes back to the parent and counts the visit. Each successful enter
 * therefore needs its own leave, innermost first, while a refused enter returns null and needs
 * none. The report gives one flattened list per top-level record.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "img_pipe/profiler.h"

using namespace img_pipe;

namespace {

// Installs a fresh context on the calling thread for the duration of a test.
struct installed_context {
  // Declared before previous because members are initialised in this order and the next line
  // installs the context.
  profiler_context* ctx = create_profiler_context();
  profiler_context* previous = set_profiler_context(ctx);
  ~installed_context() {
    // The old context goes back in first, so the thread never points at a destroyed one.
    set_profiler_context(previous);
    destroy_profiler_context(ctx);
  }
};

profiler_record* enter(profiler_context* ctx, const std::string& name) {
  return profiler_enter(ctx, name.size(), name.data());
}

}  // namespace

TEST(Profiler, NoContextRecordsNothing) {
  // Relies on the other tests on this thread having put back the empty context they found.
  EXPECT_FALSE(has_profiler_context());
  EXPECT_EQ(get_profiler_context(), nullptr);
  { profiler_scope scope("transform_pipe"); }
  profiler_record stray{};
  profiler_leave(&stray);  // no context: nothing happens
  EXPECT_EQ(stray.count, 0);
  EXPECT_TRUE(profiler_report(nullptr).empty());
  destroy_profiler_context(nullptr);
  reset_profiler_context(nullptr);
}

TEST(Profiler, RepeatedAndNestedScopes) {
  installed_context c;
  EXPECT_TRUE(has_profiler_context());
  for (int i = 0; i < 2; ++i) {
    profiler_scope outer("transform_pipe");
    { profiler_scope inner("get_lut_context"); }
  }
  { profiler_scope other("apply_tonemapping"); }
  { profiler_scope inner_elsewhere("get_lut_context"); }
  // The outer scope and its child, the tonemapping scope, and get_lut_context again at top level
  // make four. The second pass of the loop finds its records and raises their counts to 2.
  EXPECT_EQ(c.ctx->record_count, 4u);  // same name under two parents: two records
  EXPECT_EQ(c.ctx->current, nullptr);
  const auto report = profiler_report(c.ctx);
  ASSERT_EQ(report.size(), 3u);
  ASSERT_EQ(report[0].size(), 2u);
  EXPECT_EQ(report[0][0].name, "transform_pipe");
  EXPECT_EQ(report[0][0].count, 2);
  EXPECT_EQ(report[0][0].depth, 0);
  EXPECT_EQ(report[0][1].name, "get_lut_context");
  EXPECT_EQ(report[0][1].count, 2);
  EXPECT_EQ(report[0][1].depth, 1);
  EXPECT_EQ(report[1][0].name, "apply_tonemapping");
  EXPECT_EQ(report[2][0].name, "get_lut_context");
  EXPECT_EQ(report[2][0].count, 1);

  reset_profiler_context(c.ctx);
  EXPECT_EQ(c.ctx->record_count, 0u);
  EXPECT_TRUE(profiler_report(c.ctx).empty());
}

TEST(Profiler, SelfTimeSubtractsDirectChildren) {
  installed_context c;
  profiler_record* parent = enter(c.ctx, "parent");
  profiler_record* a = enter(c.ctx, "a");
  profiler_leave(a);
  profiler_record* b = enter(c.ctx, "b");
  profiler_leave(b);
  profiler_leave(parent);
  // Measured times vary, so they are replaced by fixed ones, after the last leave because leaving
  // adds to them. The parent's self time is then 100 - 30 - 20 = 50.
  parent->total_us = 100;
  a->total_us = 30;
  b->total_us = 20;
  const auto list = flatten_profiler_record(parent, 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].self_us, 50);
  EXPECT_EQ(list[1].self_us, 30);
  EXPECT_EQ(list[2].depth, 1);
}

TEST(Profiler, FullSlotsAndLongNames) {
  installed_context c;
  profiler_record* parent = enter(c.ctx, "parent");
  // Each child is left before the next is entered, so all 32 are siblings and fill the parent's
  // slots.
  for (int i = 0; i < 32; ++i) profiler_leave(enter(c.ctx, "child" + std::to_string(i)));
  EXPECT_EQ(enter(c.ctx, "one too many"), nullptr);
  // The refused enter did not move the current record, so leaving the parent next is still in
  // order.
  EXPECT_EQ(c.ctx->current, parent);
  profiler_leave(parent);

  const std::string long_name(200, 'x');
  profiler_record* first = enter(c.ctx, long_name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name_length, 127u);
  profiler_leave(first);
  profiler_record* second = enter(c.ctx, long_name);
  EXPECT_NE(second, first);  // a cut name never matches its earlier record
  profiler_leave(second);
}

TEST(Profiler, RecordsRunOutWithoutOverflow) {
  installed_context c;
  // 32 top-level scopes with 3 children each use all 128 records.
  for (int i = 0; i < 32; ++i) {
    profiler_record* top = enter(c.ctx, "top" + std::to_string(i));
    ASSERT_NE(top, nullptr);
    for (int j = 0; j < 3; ++j) {
      profiler_record* r = enter(c.ctx, "child" + std::to_string(j));
      ASSERT_NE(r, nullptr);
      profiler_leave(r);
    }
    profiler_leave(top);
  }
  EXPECT_EQ(c.ctx->record_count, 128u);
  // Known scopes are still timed; a new one is dropped and leaves `current` alone.
  profiler_record* top = enter(c.ctx, "top5");
  ASSERT_NE(top, nullptr);
  // top5 has only three children, so its slots are not the limit here; the shared store of 32 x (1
  // + 3) = 128 records is used up.
  EXPECT_EQ(enter(c.ctx, "child3"), nullptr);
  EXPECT_EQ(c.ctx->current, top);
  profiler_record* known = enter(c.ctx, "child0");
  ASSERT_NE(known, nullptr);
  profiler_leave(known);
  // One visit from the filling loop and one from just now.
  EXPECT_EQ(known->count, 2);
  profiler_leave(top);
  EXPECT_EQ(c.ctx->record_count, 128u);
  EXPECT_EQ(c.ctx->current, nullptr);
}

TEST(Profiler, ContextsArePerThread) {
  installed_context c;
  bool other_has = true;
  // Starts as true, so only a real answer from the thread can pass. Joining before the read makes
  // a plain bool enough.
  std::thread([&] { other_has = has_profiler_context(); }).join();
  EXPECT_FALSE(other_has);
  const int64_t a = profiler_now_us();
  const int64_t b = profiler_now_us();
  // Not strictly less: both readings can fall within the same microsecond.
  EXPECT_LE(a, b);
}
