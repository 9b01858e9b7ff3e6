// SURF: a grid of patches stored u index fastest, the two breakpoint
// vectors spread over the patches and rebuilt from row 0 and column 0 on
// writing, and statements whose counts promise more than they hold.
#include <climits>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

using vdatest::read_text;
using vdatest::records;
using vdatest::text_areas;
using vdatest::write_text;
using vdatest::count_kind;
using vdatest::values;
using vdatest::statements;

namespace {

// Returns null for a null pointer as well as for another class, so a failed find can be passed
// straight in.
vdaSurf* as_surf(vdaObject* e) { return e && e->isa(vdaSurf::id) ? static_cast<vdaSurf*>(e) : nullptr; }




// The statement's records joined: the values in order, whatever the layout.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// A patch of orders nu x nv whose coefficient k is (k, 10 + k, 20 + k).
vdaSurfPatch patch(int nu, int nv, double u0, double u1, double v0, double v1) {
  vdaSurfPatch p;
  // The orders come first: they size the coefficient arrays, which the loop below then fills.
  p.set_order(nu, nv);
  p.set_u_parameters(u0, u1);
  p.set_v_parameters(v0, v1);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // The same u-fastest index under which the coefficients are stored. In a 2 x 2 patch (1, 1)
      // has k = 3 and holds (3, 13, 23), the value that later tests look for.
      const double k = i + nu * j;
      p.set_coeffs(i, j, giPoint3(k, 10 + k, 20 + k));
    }
  return p;
}

// Options are process-wide: every test leaves them at their defaults.
using SurfTest = vdatest::OptionsTest;

using SurfRead = SurfTest;
using SurfWrite = SurfTest;
using SurfPatchEdit = SurfTest;

TEST_F(SurfRead, PatchesComeRowByRowWithTheirBreakpoints) {
  // 2 x 1 grid; patch (0,0) has orders 2 x 3, patch (1,0) orders 2 x 2.
  vdaFile file;
  // After the counts 2 and 1 come three u and two v breakpoints. Each patch then gives its orders
  // and all its x, all its y and all its z values: 18 reals for orders 2 x 3, 12 for 2 x 2.
  auto r = read_text(
      file, records({"S1 = SURF / 2, 1, 0., 0.5, 2., -1., 1.,",
                     " 2, 3, 1., 2., 3., 4., 5., 6., 11., 12., 13., 14., 15., 16.,", " 21., 22., 23., 24., 25., 26.,",
                     " 2, 2, 1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 11., 12.", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaSurf* s = as_surf(file.find("S1"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->num_patches_in_u(), 2);
  EXPECT_EQ(s->num_patches_in_v(), 1);
  ASSERT_EQ(s->num_patches(), 2);
  const vdaSurfPatch& p00 = s->patch(0, 0);
  const vdaSurfPatch& p10 = s->patch(1, 0);
  // Compares addresses: (i, j) and the running index reach the same stored patch.
  EXPECT_EQ(&p10, &s->patch_at(1));
  EXPECT_EQ(p00.u_order(), 2);
  EXPECT_EQ(p00.v_order(), 3);
  EXPECT_EQ(p00.u_start_parameter(), 0.0);
  EXPECT_EQ(p00.u_end_parameter(), 0.5);
  // The inner breakpoint 0.5 is stored twice, as the end of the first patch and as the start of
  // the second.
  EXPECT_EQ(p10.u_start_parameter(), 0.5);
  EXPECT_EQ(p10.u_end_parameter(), 2.0);
  EXPECT_EQ(p10.v_start_parameter(), -1.0);
  EXPECT_EQ(p10.v_end_parameter(), 1.0);
  // (1, 2) is index 1 + 2 * 2: the sixth value of each axis list.
  EXPECT_EQ(p00.coeffs(1, 2), giPoint3(6, 16, 26));
  // Index 0 + 2 * 1 = 2, the third value of each axis list.
  EXPECT_EQ(p00.coeffs(0, 1), giPoint3(3, 13, 23));
  EXPECT_EQ(values(p10.y_coeffs()), (std::vector<double>{5, 6, 7, 8}));
  EXPECT_TRUE(p00.valid());
  EXPECT_TRUE(p10.valid());
}

TEST_F(SurfRead, GridIndexRunsUFastest) {
  // 2 x 2 grid of order-2 x 1 patches, each patch's x values naming it.
  std::vector<std::string> lines{"S = SURF / 2, 2, 0., 1., 2., 10., 11., 12."};
  for (int k = 0; k < 4; ++k) {
    const std::string x = std::to_string(k) + ".";
    // Two coefficients per patch: x is k twice, y and z are 0. The record before ends without a
    // delimiter, so this one begins with the comma.
    lines.push_back(", 2, 1, " + x + ", " + x + ", 0., 0., 0., 0.");
  }
  lines.push_back("E = END");
  vdaFile file;
  read_text(file, records(lines));
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaSurf* s = as_surf(file.find("S"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->num_patches(), 4);
  // With two patches in u, (1, 0) is patch 1, (0, 1) is patch 2 and (1, 1) is patch 3. A v-fastest
  // grid would exchange the first two.
  EXPECT_EQ(s->patch(1, 0).coeffs(0, 0).x(), 1.0);
  EXPECT_EQ(s->patch(0, 1).coeffs(0, 0).x(), 2.0);
  EXPECT_EQ(s->patch(1, 1).coeffs(1, 0).x(), 3.0);
  EXPECT_EQ(s->patch(0, 1).u_start_parameter(), 0.0);
  // Row 1 lies between the second and third v breakpoints, 11 and 12.
  EXPECT_EQ(s->patch(0, 1).v_start_parameter(), 11.0);
  EXPECT_EQ(s->patch(1, 1).u_end_parameter(), 2.0);
  EXPECT_EQ(s->patch(1, 1).v_end_parameter(), 12.0);
}

TEST_F(SurfRead, EmptyGridConsumesItsBreakpointsAndKeepsItsCounts) {
  vdaFile file;
  // A count n brings n + 1 breakpoints even when n is 0: S1 has 1 + 3 values and S2 has 4 + 1.
  // Reading fewer or more than these would show as a diagnostic.
  auto r = read_text(
      file, records({"S1 = SURF / 0, 2, 5., 1., 2., 3.", "S2 = SURF / 3, 0, 1., 2., 3., 4.,", " 5.", "E = END"}));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(file.diagnostics().size(), 0);
  vdaSurf* s1 = as_surf(file.find("S1"));
  vdaSurf* s2 = as_surf(file.find("S2"));
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(s1->num_patches_in_u(), 0);
  // The counts stay as read although there is no patch; a grid's counts and its number of patches
  // are separate values.
  EXPECT_EQ(s1->num_patches_in_v(), 2);
  EXPECT_EQ(s1->num_patches(), 0);
  EXPECT_EQ(s2->num_patches_in_u(), 3);
  EXPECT_EQ(s2->num_patches_in_v(), 0);
  EXPECT_EQ(s2->num_patches(), 0);
}

// A grid without patches has nowhere to spread its breakpoints: it keeps
// them as read, only as many as arrived, and none once patches hold them.
TEST_F(SurfRead, GridWithoutPatchesKeepsItsBreakpointsAsRead) {
  struct Case {
    const char* statement;
    std::vector<double> u, v;
    int incomplete;  // incomplete-statement reports
  };
  // Breakpoints go to u until it has nu + 1 of them, and then to v. "3,0" with only 0. and 1.
  // therefore leaves two in u and none in v.
  const Case cases[] = {
      {"S = SURF / 3,0,0.,1.,2.,3.,0.", {0, 1, 2, 3}, {0}, 0},
      {"S = SURF / 0,2,0.,1.,2.,3.", {0}, {1, 2, 3}, 0},
      {"S = SURF / 0,0,-4.5,7.", {-4.5}, {7}, 0},
      {"S = SURF / 1,1,0.,1.,0.,1.,1,1,1.,2.,3.", {}, {}, 0},  // patches hold them
      {"S = SURF / 3,0,0.,1.", {0, 1}, {}, 1},                 // cut short: what arrived
      {"S = SURF / 2000000000,0,5.", {5}, {}, 1},              // a count no file holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    vdaFile file;
    read_text(file, records({"H = HEADER / 0", c.statement, "G = GROUP / 0", "H = END"}));
    vdaSurf* s = as_surf(file.find("S"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(values(s->grid_breakpoints_u()), c.u);
    EXPECT_EQ(values(s->grid_breakpoints_v()), c.v);
    // The storage follows the values that arrived, not the count: 2000000000 promised breakpoints
    // with one present must not reserve room for the rest.
    EXPECT_LE(s->grid_breakpoints_u().capacity(), 1024);
    EXPECT_EQ(count_kind(file, vdaDiagIncompleteStatement), c.incomplete);
    if (c.incomplete) {
      const vdaDiagnostic& d = file.diagnostics().entries()[0];
      EXPECT_EQ(d.name, "S");
      // The header is the first record, so the statement stands on the second.
      EXPECT_EQ(d.sequence, 2);
    }
    EXPECT_NE(file.find("G"), nullptr);
  }
}

// Counts the statement cannot hold end with the statement: no huge
// allocation, no endless loop, and the next statement is still read.
TEST_F(SurfRead, CountsBeyondTheStatementStopAtItsEnd) {
  struct Case {
    const char* statement;
    // A negative count is not stored and ends the reading: "-1, 1" leaves both at 0, and "1, -1"
    // leaves v at 0.
    int nu, nv;   // counts kept
    int patches;  // patches held afterwards
    // -1 is the order of a default patch, so it also stands for an order that was not read.
    int u_order;  // orders of the last patch held
    int v_order;
    int x_count;  // its x coefficients
  };
  // With orders 1 x 2 and five values, x gets 2, y gets 2 and z only 1, so the x count is
  // complete. Orders 40000 x 40000 give 1600000000 coefficients, which fits an int, and all three
  // values go to x. The product of 2000000000 x 2000000000 does not fit, and no coefficient is
  // read.
  const Case cases[] = {
      {"S = SURF / -1, 1, 0., 1., 0., 1.", 0, 0, 0, 0, 0, 0},
      {"S = SURF / 1, -1, 0., 1., 0., 1.", 1, 0, 0, 0, 0, 0},                             // nu stays set
      {"S = SURF / 2000000000, 2000000000, 0., 1.", 2000000000, 2000000000, 0, 0, 0, 0},  // nu * nv overflows
      {"S = SURF / 2147483647, 0, 0., 1.", 2147483647, 0, 0, 0, 0, 0},                    // nu + 1 overflows
      {"S = SURF / 50000, 40000, 0., 1., 2.", 50000, 40000, 0, 0, 0, 0},
      {"S = SURF / 1, 2000000000, 0., 1., 0., 1.", 1, 2000000000, 0, 0, 0, 0},
      {"S = SURF / 1, 1, 0., 1., 0., 1., 2000000000, 2000000000, 1., 2.", 1, 1, 1, 2000000000, 2000000000, 0},
      {"S = SURF / 1, 1, 0., 1., 0., 1., 40000, 40000, 1., 2., 3.", 1, 1, 1, 40000, 40000, 3},
      {"S = SURF / 1, 1, 0., 1., 0., 1., -1, 2, 1., 2.", 1, 1, 1, -1, -1, 0},
      {"S = SURF / 1, 1, 0., 1., 0., 1., 2, -1, 1., 2.", 1, 1, 1, 2, -1, 0},
      {"S = SURF / 1, 1, 0., 1., 0., 1., 2", 1, 1, 1, 2, -1, 0},  // the v order is missing
      {"S = SURF / 2, 1, 0., 1., 2., 0., 1., 1, 1, 1., 2., 3.", 2, 1, 1, 1, 1, 1},
      {"S = SURF / 1, 1, 0., 1., 0., 1., 1, 2, 1., 2., 3., 4., 5.", 1, 1, 1, 1, 2, 2},
      {"S = SURF /", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.statement);
    vdaFile file;
    auto r = read_text(file, records({row.statement, "G = GROUP / 0", "E = END"}));
    EXPECT_EQ(r.result, 1);
    vdaSurf* s = as_surf(file.find("S"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->num_patches_in_u(), row.nu);
    EXPECT_EQ(s->num_patches_in_v(), row.nv);
    // Fatal because the last patch is fetched by this number below.
    ASSERT_EQ(s->num_patches(), row.patches);
    if (row.patches > 0) {
      // In the row with a 2 x 1 grid the statement ends after the first patch. No second patch is
      // stored, so the last one held is patch 0.
      const vdaSurfPatch& last = s->patch_at(row.patches - 1);
      EXPECT_EQ(last.u_order(), row.u_order);
      EXPECT_EQ(last.v_order(), row.v_order);
      EXPECT_EQ(last.x_coeffs().size(), row.x_count);
      // As with the breakpoints, room is made for the values present and not for the number that
      // the orders promise.
      EXPECT_LE(last.x_coeffs().capacity(), 1024);
      EXPECT_EQ(last.u_start_parameter(), row.patches == 2 ? 1.0 : 0.0);  // set before the orders
    }
    EXPECT_NE(file.find("G"), nullptr);
    // One report per statement, wherever it stopped.
    EXPECT_EQ(count_kind(file, vdaDiagIncompleteStatement), 1);
  }
}

TEST_F(SurfRead, ValidRejectsWhatReadingAccepts) {
  struct Case {
    const char* statement;
    const char* values;
    int valid;
  };
  // Four coefficients of three values each, as orders 2 x 2 require.
  const char* twelve = ", 1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 11., 12.";
  // Rows five and six differ only in the v breakpoints, 1 to 0 against 0 to 1, so the direction
  // alone decides between them. Orders with a product of 0 need no coefficients, hence the empty
  // second record.
  const Case cases[] = {
      {"S = SURF / 1, 1, 0., 1., 0., 1., 2, 1", ", 1., 2., 3., 4., 5., 6.", 0},  // v order 1
      {"S = SURF / 1, 1, 0., 1., 0., 1., 0, 3", "", 0},
      {"S = SURF / 1, 1, 1., 1., 0., 1., 1, 1", ", 1., 2., 3.", 0},
      {"S = SURF / 1, 1, 0., 1., 0., 1., 26, 0", "", 0},
      {"S = SURF / 1, 1, 0., 1., 1., 0., 2, 2", twelve, 0},  // v breakpoints decrease
      {"S = SURF / 1, 1, 0., 1., 0., 1., 2, 2", twelve, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.statement);
    vdaFile file;
    read_text(file, records({row.statement, row.values, "E = END"}));
    // Reading raises no diagnostic for such patches; whether a patch can be used is decided only
    // when valid() is called.
    EXPECT_EQ(file.diagnostics().size(), 0);
    vdaSurf* s = as_surf(file.find("S"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->num_patches(), 1);
    EXPECT_EQ(s->patch(0, 0).valid(), row.valid);
  }
}

TEST_F(SurfRead, FactoryMakesSurfacesForTheKeyword) {
  // The prototype is looked up by keyword alone; no file is involved.
  const vdaObject* prototype = vdaFactory::prototype("SURF");
  ASSERT_NE(prototype, nullptr);
  EXPECT_TRUE(prototype->isa(vdaSurf::id));
  EXPECT_TRUE(prototype->typeof(vdaObject::id));
  // Curves are a separate class, not a base of surfaces, so even the looser typeof refuses them.
  EXPECT_FALSE(prototype->typeof(vdaCurve::id));
  EXPECT_EQ(&vdaSurf::type(), &vdaSurf::id);
  EXPECT_EQ(prototype->keyword(), "SURF");
}

TEST_F(SurfWrite, StatementLayout) {
  vdaFile file;
  auto* s = new vdaSurf;
  s->rename("S1");
  // The counts go first, because set_patch turns (i, j) into a slot with the stored u count.
  s->set_num_patches(2, 1);
  s->set_patch(0, 0, patch(2, 1, 0.0, 0.5, -1.0, 1.0));
  // Begins at 0.5, where the patch before it ends. The shared value is written once, giving 0.,
  // 0.5 and 2. for u.
  s->set_patch(1, 0, patch(1, 2, 0.5, 2.0, -1.0, 1.0));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.messages, "");
  // Records are broken by the output stream; a value never is.
  EXPECT_EQ(statements(w.text),
            (std::vector<std::string>{"S1 = SURF / 2,1,0.,0.5,2.,-1.,1.,2,1,0.,1.,10.,11.,20.,21.,1,2,0.,1.,",
                                      "10.,11.,20.,21."}));
}

TEST_F(SurfWrite, GridWithoutPatchesWritesDefaultBreakpointsUpToAMillion) {
  // No patch holds the breakpoints: a default patch gives every one of
  // them, so the statement is whole and reads back as the same grid.
  const std::string low = "-1.79769313486D+308";
  struct Case {
    int nu, nv;
    int result;
    std::string statement;  // "" when only the shape is checked
  };
  // The number of breakpoints is (nu + 1) + (nv + 1): four for 0 x 2, five for 3 x 0, and exactly
  // 1000000 for 999998 x 0.
  const Case cases[] = {
      {0, 2, 1, "S = SURF / 0,2," + low + "," + low + "," + low + "," + low},
      {3, 0, 1, "S = SURF / 3,0," + low + "," + low + "," + low + "," + low + "," + low},
      {2, 0, 1, "S = SURF / 2,0," + low + "," + low + "," + low + "," + low},
      {999998, 0, 1, ""},                  // 999 999 + 1 breakpoints: the most written
      {999999, 0, 0, "S = SURF / 999999,0"},  // one more: refused after the counts
      {0, 2000000000, 0, "S = SURF / 0,2000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nu) + " x " + std::to_string(c.nv));
    vdaFile file;
    auto* s = new vdaSurf;
    s->rename("S");
    s->set_num_patches(c.nu, c.nv);
    auto w = write_text(file);
    EXPECT_EQ(w.result, c.result);
    // The message has to give the cause, since the text shows nothing but a statement that ends
    // after its counts.
    if (c.result == 0) EXPECT_NE(w.messages.find("over a million breakpoints"), std::string::npos) << w.messages;
    if (!c.statement.empty()) EXPECT_EQ(joined(statements(w.text)), c.statement);
    // A refused statement lacks its breakpoints, so there is no whole grid to read back.
    if (c.result == 0) continue;
    vdaFile again;
    read_text(again, w.text);
    EXPECT_EQ(again.diagnostics().size(), 0);
    vdaSurf* back = as_surf(again.find("S"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->num_patches_in_u(), c.nu);
    EXPECT_EQ(back->num_patches_in_v(), c.nv);
    EXPECT_EQ(back->num_patches(), 0);
  }
}

// The breakpoints kept from reading are written back as they were read,
// value for value, and read back the same.
TEST_F(SurfWrite, GridWithoutPatchesWritesItsKeptBreakpoints) {
  // The statements are spelled just as the writer spells them, without blanks and with forms like
  // 1.D+300, so the text written can be compared with the input itself.
  for (const char* statement : {"S = SURF / 3,0,0.,1.,2.,3.,0.", "S = SURF / 0,2,0.,1.,2.,3.",
                                "S = SURF / 0,0,-4.5,7.", "S = SURF / 2,0,0.1,0.25,1.D+300,-2."}) {
    SCOPED_TRACE(statement);
    vdaFile file;
    read_text(file, records({"H = HEADER / 0", statement, "H = END"}));
    EXPECT_EQ(file.diagnostics().size(), 0);
    auto first = write_text(file);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.messages, "");
    // Compared in joined form, because the writer may break the statement over several records.
    EXPECT_EQ(joined(statements(first.text)), statement);
    vdaFile again;
    read_text(again, first.text);
    vdaSurf* a = as_surf(file.find("S"));
    vdaSurf* b = as_surf(again.find("S"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(values(b->grid_breakpoints_u()), values(a->grid_breakpoints_u()));
    EXPECT_EQ(values(b->grid_breakpoints_v()), values(a->grid_breakpoints_v()));
    // A second pass yields the same bytes, so nothing drifts when a file is read and written
    // repeatedly.
    EXPECT_EQ(write_text(again).text, first.text);
  }
}

// Breakpoints kept from reading serve the counts they were read with: new
// counts write the default patch's parameters, a cut statement writes what
// arrived and defaults for the rest.
TEST_F(SurfWrite, KeptBreakpointsFollowTheCounts) {
  // The lowest double, rounded to the twelve digits written. The rounding is towards zero, so the
  // text stays within the range of a double and can be read back.
  const std::string low = "-1.79769313486D+308";
  struct Case {
    const char* statement;
    int nu, nv;  // set by the host afterwards; -1 leaves the counts as read
    std::string written;
  };
  // Going from 3 to 2 patches in u drops the kept values, and 3 + 1 defaults are written. The cut
  // statement needs 4 + 1: it has 0. and 1., so three defaults follow.
  const Case cases[] = {
      {"S = SURF / 3,0,0.,1.,2.,3.,0.", 3, 0, "S = SURF / 3,0,0.,1.,2.,3.,0."},  // the same counts again
      {"S = SURF / 3,0,0.,1.,2.,3.,0.", 2, 0, "S = SURF / 2,0," + low + "," + low + "," + low + "," + low},
      {"S = SURF / 3,0,0.,1.,2.,3.,0.", 0, 0, "S = SURF / 0,0," + low + "," + low},
      {"S = SURF / 3,0,0.,1.", -1, -1, "S = SURF / 3,0,0.,1.," + low + "," + low + "," + low},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement + std::string(" then ") + std::to_string(c.nu) + " x " + std::to_string(c.nv));
    vdaFile file;
    read_text(file, records({"H = HEADER / 0", c.statement, "H = END"}));
    vdaSurf* s = as_surf(file.find("S"));
    ASSERT_NE(s, nullptr);
    // Setting the counts, even to the same numbers, is the step under test, so the last row has to
    // leave it out.
    if (c.nu >= 0) s->set_num_patches(c.nu, c.nv);
    auto w = write_text(file);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(joined(statements(w.text)), c.written);
  }
}

TEST_F(SurfWrite, BothCountsZeroWriteTwoDefaultBreakpoints) {
  vdaFile empty;
  auto* e = new vdaSurf;
  e->rename("E");
  // Zero patches still mean one breakpoint in each direction, 0 + 1 and 0 + 1, so two values
  // follow the counts.
  e->set_num_patches(0, 0);
  auto both = write_text(empty);
  EXPECT_EQ(both.result, 1);
  const std::string low = "-1.79769313486D+308";
  EXPECT_EQ(joined(statements(both.text)), "E = SURF / 0,0," + low + "," + low);
}

TEST_F(SurfWrite, RealsUseTheParametricPrecisionOfTheMoment) {
  vdaFile file;
  auto* s = new vdaSurf;
  s->rename("S");
  s->set_num_patches(1, 1);
  vdaSurfPatch p;
  p.set_order(1, 1);
  p.set_u_parameters(1.0 / 3.0, 1.0);
  p.set_v_parameters(0.0, 2.0 / 3.0);
  p.set_coeffs(0, 0, giPoint3(1.0 / 7.0, 1.0, 1.0 / 9.0));
  s->set_patch(0, 0, p);
  // Must change nothing: the coefficients are points, yet they are written with the parametric
  // precision, twelve digits here, and not with the geometric one.
  set_option(qvoOptDoubleGeometricPrecision, 2);
  EXPECT_EQ(joined(statements(write_text(file).text)),
            "S = SURF / 1,1,0.333333333333,1.,0.,0.666666666667,1,1,0.142857142857,1.,0.111111111111");
  // Changed between two writes of the same entity: the digits are chosen while writing, so the
  // second text follows the new setting.
  set_option(qvoOptDoubleParametricPrecision, 3);
  EXPECT_EQ(statements(write_text(file).text),
            std::vector<std::string>{"S = SURF / 1,1,0.333,1.,0.,0.667,1,1,0.143,1.,0.111"});
}

// What cannot be written as it stands stops the statement after its counts
// or orders, and the write reports it.
TEST_F(SurfWrite, MismatchedCountsStopTheStatementAndAreReported) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and work only on the
    // surface passed in.
    void (*build)(vdaSurf&);
    const char* written;
  };
  const Case cases[] = {
      {"fewer patches than the grid",
       [](vdaSurf& s) {
         s.set_num_patches(2, 1);
         // Fills one slot of the two that the counts call for.
         s.set_patch(0, 0, patch(2, 2, 0, 1, 0, 1));
       },
       "S = SURF / 2,1"},
      {"more patches than the grid",
       [](vdaSurf& s) {
         s.set_num_patches(1, 1);
         s.set_patch(0, 0, patch(2, 2, 0, 1, 0, 1));
         // With one patch in u, (1, 0) is slot 1 + 1 * 0 = 1, which lies beyond the single patch
         // of the grid but is stored all the same.
         s.set_patch(1, 0, patch(2, 2, 0, 1, 0, 1));
       },
       "S = SURF / 1,1"},
      {"negative count", [](vdaSurf& s) { s.set_num_patches(-1, -1); }, "S = SURF / -1,-1"},
      {"default patch",
       [](vdaSurf& s) {
         s.set_num_patches(2, 1);
         // The u breakpoints are the start of the first patch followed by the end of each one. The
         // default patch thus gives the first two, and this patch adds only its end, 2; its start,
         // 1, does not appear.
         s.set_patch(1, 0, patch(1, 1, 1, 2, 0, 1));  // slot 0 is a default patch
       },
       "S = SURF / 2,1,-1.79769313486D+308,-1.79769313486D+308,2.,-1.79769313486D+308,"
       "-1.79769313486D+308,-1,-1"},
      {"coefficients past the orders",
       [](vdaSurf& s) {
         s.set_num_patches(1, 1);
         vdaSurfPatch p = patch(1, 1, 0, 1, 0, 1);
         // Index 1 in a patch of orders 1 x 1 stretches the arrays to two entries while the orders
         // still call for one.
         p.set_coeffs(1, 0, giPoint3(1, 1, 1));
         s.set_patch(0, 0, p);
       },
       "S = SURF / 1,1,0.,1.,0.,1.,1,1"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    vdaFile file;
    auto* s = new vdaSurf;
    s->rename("S");
    row.build(*s);
    auto w = write_text(file);
    // The statement is cut off rather than filled with invented values, and the result tells the
    // caller.
    EXPECT_EQ(w.result, 0);
    EXPECT_NE(w.messages.find("SURF"), std::string::npos);
    EXPECT_EQ(joined(statements(w.text)), row.written);
  }
  // Short arrays: what a truncated statement leaves.
  vdaFile file;
  // Orders 1 x 2 need six reals. The three present give x both of its values, y one and z none, so
  // the arrays no longer match the orders.
  read_text(file, records({"S = SURF / 1, 1, 0., 1., 0., 1., 1, 2, 1., 2., 3.", "E = END"}));
  auto w = write_text(file);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(statements(w.text), std::vector<std::string>{"S = SURF / 1,1,0.,1.,0.,1.,1,2"});
}

TEST_F(SurfWrite, ParametersOffTheFirstRowAndColumnAreLostAndReported) {
  vdaFile file;
  auto* s = new vdaSurf;
  s->rename("S");
  s->set_num_patches(2, 2);
  s->set_patch(0, 0, patch(1, 1, 0, 1, 0, 1));
  s->set_patch(1, 0, patch(1, 1, 1, 2, 0, 1));
  s->set_patch(0, 1, patch(1, 1, 0, 1, 1, 2));
  // Its u end is 2.5 where row 0 gives 2, and its v end is 3 where column 0 gives 2. The statement
  // has no place for either value.
  s->set_patch(1, 1, patch(1, 1, 1, 2.5, 1, 3));  // disagrees with u(3) and v(3)
  auto w = write_text(file);
  // Unlike the mismatched counts, this statement is written to its end; the result is 0 because
  // values were lost.
  EXPECT_EQ(w.result, 0);
  EXPECT_NE(w.messages.find("SURF"), std::string::npos);
  // The 31 characters reach as far as the first digit of the last breakpoint: 0, 1, 2 for u from
  // row 0, then 0, 1, 2 for v from column 0.
  EXPECT_EQ(statements(w.text)[0].substr(0, 31), "S = SURF / 2,2,0.,1.,2.,0.,1.,2");
  vdaFile again;
  read_text(again, w.text);
  vdaSurf* back = as_surf(again.find("S"));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->num_patches(), 4);
  // The patch comes back with the breakpoints of row 0 and column 0, so its own 2.5 and 3 are
  // gone.
  EXPECT_EQ(back->patch(1, 1).u_end_parameter(), 2.0);
  EXPECT_EQ(back->patch(1, 1).v_end_parameter(), 2.0);
}

TEST_F(SurfWrite, RoundTripKeepsCountsOrdersAndValues) {
  // Two patches each way need 3 + 3 breakpoints: -1.5, 0 and 0.125 for u, then 3, 4 and 4.5 for v.
  std::vector<std::string> lines{"S1 = SURF / 2, 2, -1.5, 0., 0.125, 3., 4., 4.5,"};
  const char* orders[] = {"3, 2", "2, 2", "1, 4", "4, 4"};
  for (const char* order : orders) {
    lines.push_back("  " + std::string(order) + ",");
    // The orders are the characters at 0 and 3 of the string, so they must be single digits. "3,
    // 2" gives 3 * 2 * 3 = 18 values.
    int count = (order[0] - '0') * (order[3] - '0') * 3;
    std::string text = " ";
    for (int k = 0; k < count; ++k) {
      text += std::to_string(k) + ".0625D-2,";
      // A record is closed once it passes 60 characters. The longest value, such as "47.0625D-2,",
      // has 11, so a record ends at 71 at most and stays within column 72.
      if (text.size() > 60) {
        lines.push_back(text);
        text = " ";
      }
    }
    // A lone blank means that the last value has just closed a record, and there is nothing left
    // to add.
    if (text.size() > 1) lines.push_back(text);
  }
  // Has to come before S2 is appended, while the last record is still the end of S1.
  lines.back().pop_back();  // no delimiter after the last value
  lines.push_back("S2 = SURF / 0, 0, 1., 2.");
  lines.push_back("E = END");
  vdaFile original;
  read_text(original, records(lines));
  EXPECT_EQ(original.diagnostics().size(), 0);
  auto first = write_text(original);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.messages, "");
  vdaFile copy;
  read_text(copy, first.text);
  EXPECT_EQ(copy.diagnostics().size(), 0);
  for (const char* name : {"S1", "S2"}) {
    SCOPED_TRACE(name);
    vdaSurf* a = as_surf(original.find(name));
    vdaSurf* b = as_surf(copy.find(name));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->num_patches_in_u(), b->num_patches_in_u());
    EXPECT_EQ(a->num_patches_in_v(), b->num_patches_in_v());
    // The loop uses one index for both surfaces, so it may run only when the numbers agree.
    ASSERT_EQ(a->num_patches(), b->num_patches());
    for (int k = 0; k < a->num_patches(); ++k) {
      const vdaSurfPatch& p = a->patch_at(k);
      const vdaSurfPatch& q = b->patch_at(k);
      EXPECT_EQ(p.u_order(), q.u_order());
      EXPECT_EQ(p.v_order(), q.v_order());
      EXPECT_EQ(p.u_start_parameter(), q.u_start_parameter());
      EXPECT_EQ(p.u_end_parameter(), q.u_end_parameter());
      EXPECT_EQ(p.v_start_parameter(), q.v_start_parameter());
      EXPECT_EQ(p.v_end_parameter(), q.v_end_parameter());
      // Exact equality is possible because the values have few digits, so writing them in decimal
      // loses nothing.
      EXPECT_EQ(values(p.x_coeffs()), values(q.x_coeffs()));
      EXPECT_EQ(values(p.y_coeffs()), values(q.y_coeffs()));
      EXPECT_EQ(values(p.z_coeffs()), values(q.z_coeffs()));
    }
  }
  // Patch (1, 1) is the fourth in u-fastest order and so has the orders "4, 4". This ties the grid
  // to the input, which comparing the two surfaces alone would not do.
  EXPECT_EQ(as_surf(copy.find("S1"))->patch(1, 1).u_order(), 4);
  EXPECT_EQ(write_text(copy).text, first.text);
}

TEST_F(SurfPatchEdit, DefaultsAndCopies) {
  vdaSurfPatch p;
  EXPECT_EQ(p.u_order(), -1);
  EXPECT_EQ(p.v_order(), -1);
  // The unset parameters are the lowest double and not 0. This is the value that appears in the
  // text when a default patch supplies a breakpoint.
  for (double value : {p.u_start_parameter(), p.u_end_parameter(), p.v_start_parameter(), p.v_end_parameter()})
    EXPECT_EQ(value, std::numeric_limits<double>::lowest());
  EXPECT_EQ(p.x_coeffs().size(), 0);
  EXPECT_EQ(p.valid(), 0);

  vdaSurfPatch q = patch(2, 2, 0, 1, 0, 1);
  // The assignment goes through a reference, so source and target are the same object.
  vdaSurfPatch& alias = q;
  q = alias;  // assignment to itself keeps the content
  EXPECT_EQ(q.coeffs(1, 1), giPoint3(3, 13, 23));
  EXPECT_TRUE(q.valid());
  vdaSurfPatch r(q);
  // Changes the original after the copy was made; the copy must keep (0, 10, 20), so the two share
  // no coefficients.
  q.set_coeffs(0, 0, giPoint3(9, 9, 9));
  EXPECT_EQ(r.coeffs(0, 0), giPoint3(0, 10, 20));
}

TEST_F(SurfPatchEdit, SetOrderAndSetCoeffs) {
  vdaSurfPatch p;
  p.set_order(2, 3);
  EXPECT_EQ(values(p.x_coeffs()), std::vector<double>(6, 0.0));
  p.set_coeffs(1, 2, giPoint3(1, 2, 3));
  // (1, 2) in a patch with u order 2 is index 1 + 2 * 2 = 5, the last of the six.
  EXPECT_EQ(p.x_coeffs()[5], 1.0);
  EXPECT_EQ(p.coeffs(1, 2), giPoint3(1, 2, 3));
  p.set_coeffs(1, 3, giPoint3(4, 5, 6));  // past the orders: the arrays grow, the orders stay
  EXPECT_EQ(p.u_order(), 2);
  EXPECT_EQ(p.v_order(), 3);
  // (1, 3) is index 1 + 2 * 3 = 7, so the arrays grow to eight; index 6 was not set and is 0.
  EXPECT_EQ(values(p.z_coeffs()), (std::vector<double>{0, 0, 0, 0, 0, 3, 0, 6}));
  // The new size is 2 * 2 = 4, so the values at indexes 5 and 7 are dropped and four zeros remain.
  p.set_order(2, 2);  // cut
  EXPECT_EQ(values(p.y_coeffs()), (std::vector<double>{0, 0, 0, 0}));
  // Besides the two negative indices, INT_MAX + 2 * 1 is past the int range. The size stays at 4
  // after all three.
  const std::pair<int, int> refused[] = {{-1, 0}, {0, -1}, {INT_MAX, 1}};
  for (const auto& ij : refused) p.set_coeffs(ij.first, ij.second, giPoint3(7, 7, 7));
  EXPECT_EQ(p.x_coeffs().size(), 4);
  p.set_order(-1, 3);  // kept as given; no coefficients
  EXPECT_EQ(p.u_order(), -1);
  EXPECT_EQ(p.v_order(), 3);
  EXPECT_EQ(p.x_coeffs().size(), 0);
  EXPECT_EQ(p.z_coeffs().size(), 0);
  p.set_order(2, 1);
  // 100000 * 100000 is 10000000000. The orders are stored, but the arrays keep the two entries of
  // the 2 x 1 patch set just before.
  p.set_order(100000, 100000);  // past the int range: the arrays stay
  EXPECT_EQ(p.u_order(), 100000);
  EXPECT_EQ(p.x_coeffs().size(), 2);
}

TEST_F(SurfPatchEdit, SetPatchUsesTheStoredCountsAndCopiesFromItsOwnArray) {
  vdaFile file;
  vdaSurf s;
  // Reserves without creating: the count of patches grows only through set_patch.
  s.set_num_patches(3, 20);
  EXPECT_EQ(s.num_patches(), 0);  // room only
  s.set_patch(0, 0, patch(2, 2, 0, 1, 0, 1));
  // Slot 0 is left out because it is the source: each of the other 59 slots is filled from a patch
  // of the same surface.
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 3; ++i)
      if (i || j) s.set_patch(i, j, s.patch(0, 0));
  ASSERT_EQ(s.num_patches(), 60);
  for (int k = 0; k < 60; ++k) EXPECT_EQ(s.patch_at(k).coeffs(1, 1), giPoint3(3, 13, 23)) << k;
  // Past the room reserved, each new slot may move the array the argument
  // lives in.
  vdaSurf grown;
  grown.set_num_patches(1, 1);
  grown.set_patch(0, 0, patch(2, 2, 0, 1, 0, 1));
  // The u count is 1, so (0, j) is slot j, and each call appends a copy of the patch before it. A
  // damaged copy would be passed on to all later slots.
  for (int j = 1; j < 40; ++j) grown.set_patch(0, j, grown.patch(0, j - 1));
  ASSERT_EQ(grown.num_patches(), 40);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(grown.patch_at(k).coeffs(1, 1), giPoint3(3, 13, 23)) << k;
  vdaSurf t;
  t.set_num_patches(2, 2);
  // Slot 1 + 2 * 1 = 3, so four patches exist after this one call.
  t.set_patch(1, 1, patch(1, 1, 0, 1, 0, 1));  // slot 3; slots 0 to 2 are default patches
  ASSERT_EQ(t.num_patches(), 4);
  EXPECT_EQ(t.patch_at(2).u_order(), -1);
  EXPECT_EQ(t.patch_at(3).u_order(), 1);
  // With two patches in u the index sum is 1 for (-1, 1) and -1 for (1, -1); neither call changes
  // the number of patches.
  t.set_patch(-1, 1, t.patch(1, 1));
  t.set_patch(1, -1, t.patch(1, 1));
  EXPECT_EQ(t.num_patches(), 4);
  // Shrinks the counts only; the four patches stay stored, so counts and patches disagree from
  // here on.
  t.set_num_patches(1, 1);  // removes nothing
  EXPECT_EQ(t.num_patches(), 4);
  EXPECT_EQ(t.num_patches_in_u(), 1);
}

}  // namespace
