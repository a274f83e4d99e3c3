// The video scale pass: shrinks a rendered surface texture to the recording's size on the GPU, so that only
// the encoded pixels are read back. It filters the 8-bit codes bilinearly in fixed-point integers, exactly as
// the surface stores them (both textures use the format's linear twin), so every GPU gives the same codes.
//
//   auto pass = video::create_scale_pass(device, 2560, 1440, 1280, 720, surface.format());
//   video::record_scale_pass(*pass, encoder, surface);   // then copy pass->scaled out
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/gpuapi/gpuapi.h"

namespace video {

struct ScalePass {
  render::gpuapi::Texture copy;
  render::gpuapi::TextureView copy_view;
  render::gpuapi::Texture scaled;
  render::gpuapi::TextureView scaled_view;
  render::gpuapi::BindGroupLayout bind_group_layout;
  render::gpuapi::PipelineLayout pipeline_layout;
  render::gpuapi::ShaderModule module;
  render::gpuapi::RenderPipeline pipeline;
  render::gpuapi::BindGroup bind_group;
};

// The shader text for a source and target size: the template with "$WIDTH" and "$HEIGHT" (the target) and
// "$SOURCE_WIDTH" and "$SOURCE_HEIGHT" (the copy texture's size) written in as float literals.
std::string scale_shader(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width, std::uint32_t height);

// An sRGB format's linear twin; other formats as they are.
render::gpuapi::TextureFormat linear_twin(render::gpuapi::TextureFormat format);

render::gpuapi::Result<ScalePass> create_scale_pass(const render::gpuapi::Device& device, std::uint32_t source_width,
                                                    std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
                                                    render::gpuapi::TextureFormat format);

// Copies the source into the pass's copy texture and draws the scaled texture from it.
void record_scale_pass(const ScalePass& pass, render::gpuapi::CommandEncoder& encoder, const render::gpuapi::Texture& source);

}  // namespace video
