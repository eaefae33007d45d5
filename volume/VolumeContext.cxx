#include "VolumeContext.h"

#include <vtkContourFilter.h>
#include <vtkImageImport.h>

#include "VolumeItk.h"

VolumeContext::VolumeContext() : itk(std::make_unique<ItkObjects>()) {}

VolumeContext::~VolumeContext() = default;
