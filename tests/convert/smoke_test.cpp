/*
 * Takes each sample part out to STEP, IGES and BREP and reads every one of those files back into a
 * new vdaFile. Only the success of these calls is tested; what was converted, left out or
 * approximated is printed for a person to read, and no geometry is compared.
 */
#include "convert_support.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

TEST(Smoke, RoundTrip) {
  for (const Part& part : parts()) {
    SCOPED_TRACE(part.label);
    auto file = read_text(part.text);
    ScratchFolder folder;
    // The extension alone picks the format, and the same format value then serves the write and
    // the read back.
    for (const char* ext : {"step", "iges", "brep"}) {
      vdaShapeFormat format;
      ASSERT_TRUE(vda_shape_format_of(std::string("x.") + ext, format));
      vdaConvertOptions options;
      vdaConvertReport report;
      const std::string path = folder.path(std::string("part.") + ext);
      EXPECT_TRUE(vda_write_shape_file(*file, path, format, options, report));
      std::cout << part.label << " " << ext << "\nconverted:\n" << codes(report.converted) << "left out:\n" << codes(report.left_out)
                << "approx:\n" << codes(report.approximated) << "errors: " << report.errors.size() << "\n";
      vdaFile back;
      vdaConvertReport r2;
      EXPECT_TRUE(vda_read_shape_file(path, format, back, options, r2));
      std::cout << "back converted:\n" << codes(r2.converted) << "left out:\n" << codes(r2.left_out)
                << "approx:\n" << codes(r2.approximated) << "errors: " << r2.errors.size() << (r2.errors.empty() ? "" : r2.errors[0]) << "\n";
      std::ostringstream out;
      back.write(out, std::cerr);
      if (part.label == "bracket.vda") std::cout << out.str();
    }
  }
}
