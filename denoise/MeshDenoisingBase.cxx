/*
 * Stores the caller's pointer as given; destruction leaves the store untouched.
 */
#include "MeshDenoisingBase.h"

MeshDenoisingBase::MeshDenoisingBase(MeshStore *store)
  : Store(store)
{
}

MeshDenoisingBase::~MeshDenoisingBase() = default;
