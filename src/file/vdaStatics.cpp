// Every load-time object of the library, in the order they depend on each
// other. Within one translation unit C++ initialises in definition order and
// destroys in reverse, which is exactly the order needed: the object system
// first (it makes the first file), then the keywords, then the factory
// registrations whose prototypes land in the first file, then the message
// stream. Identities are constant-initialised and need no place here.
#include "vda/core/vdaStatics.h"

#include "vda/core/vdaFactory.h"
#include "vda/entities/vdaEntities.h"

vdaObjectSystem the_static_system;

utString header_name("HEADER");
utString point_name("POINT");
utString pset_name("PSET");
utString mdi_name("MDI");
utString circle_name("CIRCLE");
utString curve_name("CURVE");
utString surf_name("SURF");
utString cons_name("CONS");
utString face_name("FACE");
utString top_name("TOP");
utString group_name("GROUP");
utString tmat_name("TMAT");
utString tlist_name("TLIST");
utString beginset_name("BEGINSET");
utString endset_name("ENDSET");

// Factory registrations, one per keyword, in keyword order: their
// prototypes take the slots V0 to V14 of the first file.
vdaFactory vdaHeader::mytype(header_name, new vdaHeader);
vdaFactory vdaPoint::mytype(point_name, new vdaPoint);
vdaFactory vdaPset::mytype(pset_name, new vdaPset);
vdaFactory vdaMDI::mytype(mdi_name, new vdaMDI);
vdaFactory vdaCircle::mytype(circle_name, new vdaCircle);
vdaFactory vdaCurve::mytype(curve_name, new vdaCurve);
vdaFactory vdaSurf::mytype(surf_name, new vdaSurf);
vdaFactory vdaCons::mytype(cons_name, new vdaCons);
vdaFactory vdaFace::mytype(face_name, new vdaFace);
vdaFactory vdaTop::mytype(top_name, new vdaTop);
vdaFactory vdaGroup::mytype(group_name, new vdaGroup);
vdaFactory vdaTmat::mytype(tmat_name, new vdaTmat);
vdaFactory vdaTlist::mytype(tlist_name, new vdaTlist);
vdaFactory vdaBeginSet::mytype(beginset_name, new vdaBeginSet);
vdaFactory vdaEndSet::mytype(endset_name, new vdaEndSet);

qvoabsStream vda_stream;
