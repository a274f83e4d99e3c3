// Bullet's copy of a benchmark scene, for the benchmarks that set Bullet's figures beside ours: its
// collision world and everything that world points at, or its rigid-body world (BulletDynamics) with the
// bodies it steps. Only programs built with Bullet's headers include it.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <memory>
#include <vector>

namespace testkit {

struct BulletScene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::unique_ptr<btTriangleMesh> mesh;

  // A shape the scene keeps, placed at origin.
  void add(std::unique_ptr<btCollisionShape> shape, const btVector3& origin) {
    place(*shape, origin);
    shapes.push_back(std::move(shape));
  }
  // A shape kept by the caller (one shape may stand in many places).
  void place(btCollisionShape& shape, const btVector3& origin) {
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(&shape);
    btTransform t;
    t.setIdentity();
    t.setOrigin(origin);
    object->setWorldTransform(t);
    world.addCollisionObject(object.get());
    objects.push_back(std::move(object));
  }
};

// A rigid-body world: static shapes placed as in BulletScene, and bodies the scene keeps.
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

inline btVector3 bt(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

}  // namespace testkit
