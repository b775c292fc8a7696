# kousuan-server against a real PostgreSQL the tests start themselves.
