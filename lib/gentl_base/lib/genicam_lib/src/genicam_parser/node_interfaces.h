#pragma once
// All node interfaces of the GenICam engine.

#include "genicam_parser/iboolean.h"
#include "genicam_parser/icategory.h"
#include "genicam_parser/icommand.h"
#include "genicam_parser/idevice_port.h"
#include "genicam_parser/ienum_entry.h"
#include "genicam_parser/ienumeration.h"
#include "genicam_parser/ifloat.h"
#include "genicam_parser/iinteger.h"
#include "genicam_parser/inode.h"
#include "genicam_parser/iport.h"
#include "genicam_parser/iregister.h"
#include "genicam_parser/istring.h"
