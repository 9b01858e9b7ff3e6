// Where a shape file lands: a new file with the permissions a new file
// gets, the file a link names, a pipe written in place; and the write of a
// document the host built, byte for byte what the whole conversion writes.
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "convert_support.h"
#include "vda/convert/vdaShapes.h"

using namespace converttest;

// Converts one part twice, in a single call and as a build followed by a write. BREP text carries
// no time stamp, unlike a STEP header, so the two files can be compared byte for byte.
TEST(WrittenFiles, TheDocumentAHostBuiltWritesAsTheWholeConversionDoes) {
  auto file = read_text(parts().front().text);
  ScratchFolder folder;
  vdaConvertReport whole;
  ASSERT_TRUE(vda_write_shape_file(*file, folder.path("whole.brep"), vdaShapeBrep, {}, whole));
  Handle(TDocStd_Document) document;
  TopoDS_Shape compound;
  vdaConvertReport built;
  ASSERT_TRUE(vda_build_document(*file, {}, document, compound, built, false));
  ASSERT_TRUE(vda_write_document(document, compound, folder.path("parts.brep"), vdaShapeBrep, built)) << built.occt_messages;
  EXPECT_EQ(slurp(folder.path("parts.brep")), slurp(folder.path("whole.brep")));
  EXPECT_EQ(built.converted.size(), whole.converted.size());
}

TEST(WrittenFiles, LandWhereAndAsANewFileWould) {
  auto file = read_text(parts().front().text);
  ScratchFolder folder;
  // A new file asks for 0666, and the mask 027 takes away group write and all rights of others:
  // 0640. The mask belongs to the whole process, so the old one is put back after the loop.
  const mode_t mask = ::umask(027);
  struct Case {
    const char* name;
    vdaShapeFormat format;
  } const cases[] = {{"a.step", vdaShapeStep}, {"a.igs", vdaShapeIges}, {"a.brep", vdaShapeBrep}};
  for (const Case& c : cases) {
    vdaConvertReport report;
    ASSERT_TRUE(vda_write_shape_file(*file, folder.path(c.name), c.format, {}, report)) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(folder.path(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << c.name << ": not the 0600 of a temporary file";
  }
  ::umask(mask);
  EXPECT_EQ(folder.files().size(), 3u) << "no temporary file stays";

  // Through a link, the file it names is replaced and the link stays.
  ASSERT_EQ(::symlink(folder.path("a.brep").c_str(), folder.path("link.brep").c_str()), 0);
  // The first part's text is kept to show that the target changed, so the first and last parts
  // must differ in their BREP output.
  const std::string before = slurp(folder.path("a.brep"));
  auto other = read_text(parts().back().text);
  vdaConvertReport report;
  ASSERT_TRUE(vda_write_shape_file(*other, folder.path("link.brep"), vdaShapeBrep, {}, report));
  struct stat link {};
  // lstat looks at the link itself, where stat would follow it to a.brep and report a regular
  // file.
  ASSERT_EQ(::lstat(folder.path("link.brep").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_NE(slurp(folder.path("a.brep")), before);
  EXPECT_EQ(slurp(folder.path("a.brep")), slurp(folder.path("link.brep")));
}

TEST(WrittenFiles, APipeIsWrittenInPlace) {
  auto file = read_text(parts().front().text);
  ScratchFolder folder;
  const std::string pipe = folder.path("pipe.brep");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe blocks until its other end is opened too, so the reader needs a thread of its
  // own, started before the write.
  std::thread reader([&] { received = slurp(pipe); });
  vdaConvertReport report;
  const bool written = vda_write_shape_file(*file, pipe, vdaShapeBrep, {}, report);
  // If the failed write never opened the pipe, opening and closing it here gives the reader its
  // end of file, and the join below can return.
  if (!written) {  // the reader must not wait for ever
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  }
  // The join comes before the first assertion that can leave the test, since destroying a running
  // thread object ends the program, and before received is read, since the thread writes it.
  reader.join();
  ASSERT_TRUE(written) << (report.errors.empty() ? "" : report.errors.front());
  struct stat info {};
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "renamed over";
  EXPECT_NE(received.find("CASCADE Topology"), std::string::npos) << received.substr(0, 200);
}

TEST(WrittenFiles, AFolderThatTakesNoFileLeavesNothing) {
  auto file = read_text(parts().front().text);
  ScratchFolder folder;
  // The test never makes the folder "missing", so the temporary file that belongs beside the
  // target has nowhere to go. The one error must name the full target path, and the scratch folder
  // must stay empty.
  const std::string path = folder.path("missing") + "/a.step";
  vdaConvertReport report;
  EXPECT_FALSE(vda_write_shape_file(*file, path, vdaShapeStep, {}, report));
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors.front(), path + ": cannot create a temporary file beside it");
  EXPECT_TRUE(folder.files().empty());
}
