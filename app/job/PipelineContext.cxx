#include "PipelineContext.h"

PipelineContext::PipelineContext()
{
  this->Reset();
}

void PipelineContext::Reset()
{
  // The old objects go before the new ones are made, so two runs' volumes are never held at once.
  this->volume.reset();
  this->surface.reset();
  this->volume = std::make_unique<VolumeContext>();
  this->surface = std::make_unique<SurfaceContext>();
}
