// Reading a recorded file back in tests: libavformat opens it as any player would, and dav1d decodes its
// samples. Neither is used by the recorder itself.
#pragma once

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <dav1d/dav1d.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace video::testing {

// Holds what the container declares beside what the decoded stream contains, so tests can compare
// the two. A sample the decoder refuses also sets error, and pictures decoded by then are kept.
struct OpenedVideo {
  std::string error;  // empty when libavformat opened the file and found its stream
  std::string codec;
  int width = 0;
  int height = 0;
  // The container's own count, which libavformat leaves at 0 when unknown; the decoded count is
  // pictures.size().
  std::int64_t frames = 0;
  // The Y plane of every decoded picture, rows packed.
  std::vector<std::vector<std::uint8_t>> luma;
  // What the bit stream says of each picture and of the sequence, for checking the encoder's settings.
  struct Picture {
    int qindex = 0;
    bool key = false;
    int log2_tile_cols = 0, log2_tile_rows = 0;
    bool cdef = false;  // any CDEF strength in use
  };
  // Filled together with luma, so the same index in both means the same picture.
  std::vector<Picture> pictures;
  // These sequence values are overwritten with each picture, so they describe the last one
  // decoded.
  int primaries = 0, transfer = 0, matrix = 0;
  bool full_range = false;
  bool yuv420 = false;
  // Stays at -1 until a picture is decoded; dav1d reports 0 for 8 bits, 1 for 10 and 2 for 12.
  int high_bit_depth = -1;
};

inline OpenedVideo open_and_decode(const std::filesystem::path& path) {
  OpenedVideo out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "libavformat cannot open the file";
    return out;
  }
  // Closes the file on every return below. The decoder's guard is declared later and so runs
  // first.
  struct CloseFormat {
    AVFormatContext** format;
    ~CloseFormat() { avformat_close_input(format); }
  } close_format{&format};
  if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
    out.error = "no single stream";
    return out;
  }
  const AVStream* stream = format->streams[0];
  out.codec = avcodec_get_name(stream->codecpar->codec_id);
  out.width = stream->codecpar->width;
  out.height = stream->codecpar->height;
  out.frames = stream->nb_frames;

  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  // One thread and a frame delay of one make the decoder hand out pictures without holding frames
  // back for parallel work.
  settings.n_threads = 1;
  settings.max_frame_delay = 1;
  Dav1dContext* decoder = nullptr;
  if (dav1d_open(&decoder, &settings) < 0) {
    out.error = "dav1d cannot start";
    return out;
  }
  struct CloseDecoder {
    Dav1dContext** decoder;
    ~CloseDecoder() { dav1d_close(decoder); }
  } close_decoder{&decoder};
  // Takes pictures until dav1d has none ready or reports an error. One byte is read per sample, so
  // the luma copy suits 8-bit video only.
  const auto take_pictures = [&] {
    for (;;) {
      Dav1dPicture picture{};
      if (dav1d_get_picture(decoder, &picture) < 0) return;
      std::vector<std::uint8_t> luma(static_cast<std::size_t>(picture.p.w) * picture.p.h);
      for (int y = 0; y < picture.p.h; ++y) {
        // The stride can be larger than the width, so rows are copied one at a time to leave out
        // the padding.
        const auto* row = static_cast<const std::uint8_t*>(picture.data[0]) + y * picture.stride[0];
        std::copy(row, row + picture.p.w, luma.begin() + static_cast<std::ptrdiff_t>(y) * picture.p.w);
      }
      out.luma.push_back(std::move(luma));
      const Dav1dFrameHeader& frame = *picture.frame_hdr;
      const Dav1dSequenceHeader& sequence = *picture.seq_hdr;
      // A non-zero n_bits means the frame chooses among several strengths, so it counts as in use
      // even when the first is zero.
      const bool cdef = sequence.cdef != 0 && (frame.cdef.n_bits != 0 || frame.cdef.y_strength[0] != 0 || frame.cdef.uv_strength[0] != 0);
      out.pictures.push_back({frame.quant.yac, frame.frame_type == DAV1D_FRAME_TYPE_KEY, frame.tiling.log2_cols, frame.tiling.log2_rows, cdef});
      out.primaries = sequence.pri;
      out.transfer = sequence.trc;
      out.matrix = sequence.mtrx;
      out.full_range = sequence.color_range != 0;
      out.yuv420 = sequence.layout == DAV1D_PIXEL_LAYOUT_I420;
      out.high_bit_depth = sequence.hbd;
      // The headers belong to the picture, so it is released only after they have been read.
      dav1d_picture_unref(&picture);
    }
  };
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    Dav1dData data{};
    std::uint8_t* bytes = dav1d_data_create(&data, static_cast<std::size_t>(packet->size));
    if (packet->size > 0) std::copy(packet->data, packet->data + packet->size, bytes);
    av_packet_unref(packet);
    if (data.sz == 0) {
      dav1d_data_unref(&data);
      continue;
    }
    // dav1d answers EAGAIN when it cannot take more data until pictures are fetched. Taking them
    // after each attempt makes room, and the loop then sends what is left.
    while (data.sz > 0) {
      const int sent = dav1d_send_data(decoder, &data);
      take_pictures();
      if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) {
        out.error = "dav1d refused a sample";
        dav1d_data_unref(&data);
        break;
      }
    }
  }
  av_packet_free(&packet);
  // With no more input, this collects pictures the decoder still holds.
  take_pictures();
  return out;
}

}  // namespace video::testing
