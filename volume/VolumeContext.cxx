/*
 * Creates and frees the ITK objects of one run.
 */
#include "VolumeContext.h"

#include <vtkImageImport.h>
#include <vtkPolyDataAlgorithm.h>

#include "VolumeItk.h"

VolumeContext::VolumeContext() : itk(std::make_unique<ItkObjects>()) {}

// Defaulted here because unique_ptr's deleter needs ItkObjects complete.
VolumeContext::~VolumeContext() = default;
