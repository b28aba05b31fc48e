// libjpeg error handling for the JPEG reader and writer: errors jump back to
// the caller instead of ending the process, and nothing is printed by the
// library itself; the text of the failure is kept for the caller's message.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace polyarc::detail {

struct JpegErrorTrap {
  jpeg_error_mgr pub;                 // must stay first: libjpeg sees only this part
  std::jmp_buf jump;                  // armed by setjmp in the frame that calls libjpeg
  char message[JMSG_LENGTH_MAX];      // NUL-terminated text of the failure, "" before one
  bool end_of_data_is_error;          // a "premature end of JPEG file" warning fails the call
};

namespace jpeg_trap_detail {

inline void trap_error_exit(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  std::longjmp(trap->jump, 1);
}

inline void trap_emit_message(j_common_ptr cinfo, int msg_level) {
  auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
  if (msg_level >= 0) return;  // trace messages: never shown
  cinfo->err->num_warnings++;
  if (trap->end_of_data_is_error && cinfo->err->msg_code == JWRN_JPEG_EOF) trap_error_exit(cinfo);
  // Other corrupt-data warnings: libjpeg recovers and so do we, silently.
}

inline void trap_output_message(j_common_ptr) {}

}  // namespace jpeg_trap_detail

// Points `err` of a libjpeg object at `trap` with the handlers above. Call
// before jpeg_create_compress/decompress; arm `trap.jump` with setjmp before
// any libjpeg call that may fail.
inline jpeg_error_mgr* install_jpeg_error_trap(JpegErrorTrap& trap, bool end_of_data_is_error) {
  jpeg_error_mgr* pub = jpeg_std_error(&trap.pub);
  pub->error_exit = jpeg_trap_detail::trap_error_exit;
  pub->emit_message = jpeg_trap_detail::trap_emit_message;
  pub->output_message = jpeg_trap_detail::trap_output_message;
  trap.message[0] = '\0';
  trap.end_of_data_is_error = end_of_data_is_error;
  return pub;
}

}  // namespace polyarc::detail
