// Bullet's rigid-body world for the benchmarks that step bodies beside ours: a btDiscreteDynamicsWorld and
// the bodies and shapes it steps. Only programs that link BulletDynamics include it (its headers bring
// vtables that need the library).
#pragma once

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "testkit/bullet_scene.h"

namespace testkit {

// A rigid-body world and the bodies it keeps (static ones have mass 0).
struct BulletBodyScene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit BulletBodyScene(const btVector3& gravity) { world.setGravity(gravity); }
  ~BulletBodyScene() {
    for (auto& body : bodies) world.removeRigidBody(body.get());
  }
  BulletBodyScene(const BulletBodyScene&) = delete;
  BulletBodyScene& operator=(const BulletBodyScene&) = delete;

  // A body of `shape` (kept by the caller or in `shapes`); mass 0 makes it static.
  btRigidBody& add_body(btCollisionShape& shape, float mass, const btTransform& at) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape.calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, inertia);
    info.m_startWorldTransform = at;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    world.addRigidBody(bodies.back().get());
    return *bodies.back();
  }
};

}  // namespace testkit
