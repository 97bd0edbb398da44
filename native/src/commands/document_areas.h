#pragma once

// The three parts of the document commands; document_commands() joins them.

#include "commands/command.h"

namespace lumivane::commands {

// add_local_folder, remove_local_folder, reveal_in_folder, load_library.
CommandTable library_commands();
// upload_pending_pdf, upload_local_file, open_cloud_document, open_pdf_dialog.
CommandTable opening_commands();
// local_file_for_uuid, mirror_save_to_disk, save_as_for_uuid, save_downloaded_file.
CommandTable saving_commands();

} // namespace lumivane::commands
