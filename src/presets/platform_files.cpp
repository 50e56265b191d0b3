// The durable replace, the same on every platform, over the platform's file steps.
#include "presets/platform_files.h"

#include <atomic>

namespace gridlume {

Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  const Result<file_steps::Target> target = file_steps::look_at_target(path);
  if (!target) return fail(target.error());

  // A save killed mid-way leaves its temporary file; a later run may have the same process
  // id, so a name that is taken is passed over.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path prefix = file_steps::temporary_prefix(path.filename());
  prefix += std::to_string(file_steps::process_id()) + "-";
  std::filesystem::path temporary;
  std::optional<Result<file_steps::NewFile>> file;
  for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    std::filesystem::path name = prefix;
    name += std::to_string(counter++);
    temporary = path.parent_path() / name;
    bool taken = false;
    file.emplace(file_steps::NewFile::create(temporary, target.value(), taken));
    if (*file || !taken) break;
  }
  if (!*file) return fail(file->error());

  file_steps::NewFile& written_file = file->value();
  Status written = written_file.write(bytes);
  if (written) written = written_file.flush_to_disk();
  if (const Status closed = written_file.close(); written && !closed) written = closed;
  if (written) written = file_steps::rename_over(temporary, path);
  if (!written) file_steps::remove(temporary);
  return written;
}

bool is_temporary_of(std::string_view file_name, std::string_view target_name) {
  return file_name.starts_with(
      file_steps::temporary_prefix(std::filesystem::path(target_name)).string());
}

}  // namespace gridlume
