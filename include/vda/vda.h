// Everything libvda exports.
#ifndef VDA_VDA_H
#define VDA_VDA_H

#include "vda/host/containers.h"
#include "vda/host/geometry.h"
#include "vda/host/qvoabs.h"
#include "vda/host/qvuTypeInfo.h"
#include "vda/host/resources.h"
#include "vda/host/utMath.h"
#include "vda/host/utString.h"

#include "vda/read/vdaBuffer.h"
#include "vda/read/vdaDecoder.h"
#include "vda/io/vdaIOError.h"
#include "vda/read/vdaInStream.h"
#include "vda/read/vdaNumber.h"

#include "vda/write/vdaEncoder.h"
#include "vda/write/vdaOutBuffer.h"
#include "vda/write/vdaOutStream.h"

#include "vda/core/vdaDiagnostics.h"
#include "vda/core/vdaFactory.h"
#include "vda/core/vdaFile.h"
#include "vda/core/vdaMessages.h"
#include "vda/core/vdaObject.h"
#include "vda/core/vdaObjectManager.h"
#include "vda/core/vdaObjectPtr.h"
#include "vda/core/vdaObjectSystem.h"
#include "vda/core/vdaUnknown.h"
#include "vda/core/vdaStatics.h"

#include "vda/entities/vdaCounts.h"
#include "vda/entities/vdaEntities.h"
#include "vda/entities/vdaValidity.h"

#endif
