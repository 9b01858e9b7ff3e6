/*
 * Draws two kinds of one-line bar on standard error. ReadProgress counts records through a static
 * callback that its constructor registers with vdaBuffer, so the count and the active object are
 * shared by the whole process and one reader at a time can own them. FilesProgress keeps its own
 * counts and moves only when its caller calls step.
 */
#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "vda/read/vdaBuffer.h"

namespace vdafs {

namespace {
constexpr std::uint64_t large_file = 4u << 20;
// An 80-column record and its line feed; bytes read are estimated from the record count with it.
constexpr std::uint64_t record_bytes = 81;
std::uint64_t g_records = 0;
ReadProgress* g_active = nullptr;

double now_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}
}  // namespace

ReadProgress::ReadProgress(const std::string& label, std::uint64_t total_bytes, bool quiet, bool count_records)
    : m_label(label),
      m_total_bytes(total_bytes),
      m_visible(!quiet && total_bytes > large_file && isatty(STDERR_FILENO)),
      m_start(m_visible ? now_seconds() : 0.0) {
  // Reset here and not in the destructor, so records() still gives the count once the object is
  // gone.
  g_records = 0;
  g_active = this;
  vdaBuffer::set_line_read_callback(m_visible || count_records ? &ReadProgress::on_record : nullptr);
}

ReadProgress::~ReadProgress() {
  vdaBuffer::set_line_read_callback(nullptr);
  g_active = nullptr;
  if (m_visible) std::fputs("\r\033[K", stderr);  // erase the bar
}

std::uint64_t ReadProgress::records() noexcept { return g_records; }

void ReadProgress::on_record() {
  ++g_records;
  // Drawing once in 65536 records keeps the clock and the terminal out of nearly every callback.
  if (g_active && g_active->m_visible && g_records % 65536 == 0) g_active->draw(false);
}

void ReadProgress::draw(bool) {
  const double elapsed = now_seconds() - m_start;
  const double done = static_cast<double>(g_records * record_bytes);
  const double fraction = m_total_bytes ? done / static_cast<double>(m_total_bytes) : 0.0;
  const int width = 30;
  // Capped at 1 because the byte count is an estimate and may pass the total. For example, 65536
  // records make 5308416 bytes, which of 10616832 is 0.5 and fills 15 of 30 cells.
  const int filled = static_cast<int>((fraction > 1 ? 1 : fraction) * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = '\0';
  std::fprintf(stderr, "\r\033[K%s [%s] %3.0f%%  %llu records  %.0f records/s", m_label.c_str(), bar,
               fraction * 100.0, static_cast<unsigned long long>(g_records),
               elapsed > 0 ? static_cast<double>(g_records) / elapsed : 0.0);
  std::fflush(stderr);
}

bool FilesProgress::shown() noexcept { return isatty(STDERR_FILENO) != 0; }

FilesProgress::FilesProgress(const std::string& label, std::uint64_t total)
    : m_label(label), m_total(total), m_visible(shown()), m_start(now_seconds()) {}

FilesProgress::~FilesProgress() { erase(); }

void FilesProgress::erase() {
  if (!m_shown_now) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_shown_now = false;
  // Forgets the last draw time, so the 0.1 second limit in step does not hold back the next bar.
  m_drawn = 0;
}

void FilesProgress::step() {
  ++m_done;
  if (!m_visible) return;
  const double now = now_seconds();
  // At most about ten redraws a second, but the last file is drawn however soon it comes.
  if (now - m_drawn < 0.1 && m_done != m_total) return;
  m_drawn = now;
  const double elapsed = now - m_start;
  const double fraction = m_total ? static_cast<double>(m_done) / static_cast<double>(m_total) : 0.0;
  const int width = 30;
  const int filled = static_cast<int>((fraction > 1 ? 1 : fraction) * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = '\0';
  std::fprintf(stderr, "\r\033[K%s [%s] %llu/%llu files  %.0f files/s", m_label.c_str(), bar,
               static_cast<unsigned long long>(m_done), static_cast<unsigned long long>(m_total),
               elapsed > 0 ? static_cast<double>(m_done) / elapsed : 0.0);
  std::fflush(stderr);
  m_shown_now = true;
}

}  // namespace vdafs
