// The model file the partner stand-in serves. The preset avatar from resources stands in
// for a computed avatar once the asset tooling has made it; until then a small skinned
// ASCII FBX is generated here: one triangle bound to a two-bone "mixamorig:" skeleton.

#include <string>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "tests/support/partner_service.h"

namespace korvane::test {

namespace {

// ASCII FBX 7.4 text for one triangle with three vertices. The polygon index -3 marks the last
// vertex of the face, as FBX encodes it. There are two limb bones, the second one unit above the
// first. The skin's first cluster binds vertices 0 and 1 to the first bone, and its second binds
// vertex 2 to the second bone. A bind pose covers both bones, and the connections parent the bones
// and attach the geometry, skin and clusters to one another.
const char* kGeneratedModel = R"(; FBX 7.4.0 project file
; Generated test fixture: one skinned triangle, two bones.
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
	Creator: "korvane test fixture"
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",1
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",2
		P: "FrontAxisSign", "int", "Integer", "",1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",1
	}
}
Definitions:  {
	Version: 100
	Count: 7
	ObjectType: "Model" {
		Count: 3
	}
	ObjectType: "Geometry" {
		Count: 1
	}
	ObjectType: "NodeAttribute" {
		Count: 2
	}
	ObjectType: "Deformer" {
		Count: 3
	}
	ObjectType: "Pose" {
		Count: 1
	}
}
Objects:  {
	Geometry: 1000, "Geometry::Body", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		GeometryVersion: 124
	}
	Model: 2000, "Model::Body", "Mesh" {
		Version: 232
	}
	NodeAttribute: 3000, "NodeAttribute::mixamorig:Hips", "LimbNode" {
		TypeFlags: "Skeleton"
	}
	Model: 3001, "Model::mixamorig:Hips", "LimbNode" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,0
		}
	}
	NodeAttribute: 4000, "NodeAttribute::mixamorig:Spine", "LimbNode" {
		TypeFlags: "Skeleton"
	}
	Model: 4001, "Model::mixamorig:Spine", "LimbNode" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,1,0
		}
	}
	Deformer: 5000, "Deformer::Skin", "Skin" {
		Version: 101
		Link_DeformAcuracy: 50
	}
	Deformer: 5001, "SubDeformer::Hips", "Cluster" {
		Version: 100
		Indexes: *2 {
			a: 0,1
		}
		Weights: *2 {
			a: 1,1
		}
		Transform: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
		TransformLink: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
		}
	}
	Deformer: 5002, "SubDeformer::Spine", "Cluster" {
		Version: 100
		Indexes: *1 {
			a: 2
		}
		Weights: *1 {
			a: 1
		}
		Transform: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,-1,0,1
		}
		TransformLink: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1
		}
	}
	Pose: 6000, "Pose::BIND_POSES", "BindPose" {
		Type: "BindPose"
		Version: 100
		NbPoseNodes: 2
		PoseNode:  {
			Node: 3001
			Matrix: *16 {
				a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
			}
		}
		PoseNode:  {
			Node: 4001
			Matrix: *16 {
				a: 1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1
			}
		}
	}
}
Connections:  {
	C: "OO",2000,0
	C: "OO",3001,0
	C: "OO",4001,3001
	C: "OO",3000,3001
	C: "OO",4000,4001
	C: "OO",1000,2000
	C: "OO",5000,1000
	C: "OO",5001,5000
	C: "OO",5002,5000
	C: "OO",3001,5001
	C: "OO",4001,5002
}
)";

}  // namespace

// Reads the preset avatar file from the current app folders' resources and returns its text when
// readText yields a value. When it yields none, the generated triangle below is served instead.
std::string partnerModelFixture() {
    auto preset = platform::storage::AppFolders::current().resources / "dorel_qubo_lie.fbx";
    if (auto bytes = platform::storage::readText(preset)) return *bytes;
    return kGeneratedModel;
}

}  // namespace korvane::test
