#pragma once
#include "math/Matrix4.h"
#include "math/Vector3.h"

namespace tsr {

/// The movable light on a sphere round the camera's turning point, or carried with the viewer's head.
class LightSource {
public:
    static LightSource& instance();
    static void setInstanceForTesting(LightSource* replacement);

    /// Takes the light settings from ParameterSettings and computes the matrices at once.
    LightSource();

    /// Rebuilds lightMatrix, its inverse, the light's view-projection and position.
    void recompute();
    /// A small solid sphere at the light's position in the light colour.
    void drawMarker() const;
    /// The head-mounted light: opposite angles of the camera at distance 2.
    void followHead(double cameraElevation, double cameraRotation);

    Vector3 position;
    Vector3 colour;
    Vector3 pivot;
    double elevation = 0.0;
    double rotation = 0.0;
    double distance = 2.0;
    Matrix4 lightMatrix;
    Matrix4 lightMatrixInverse;
    Matrix4 projection;
    Matrix4 lightViewProjection;
    float lightViewProjectionArray[16] = {};
};

}  // namespace tsr
