# The command itself, its schema and migrations.
