package auth

import (
	"fmt"
)

// Login logs in.
func Login(user string) error { return fmt.Errorf("x: %s", user) }

func (s *Service) Method() {}

type (
	Service struct{ name string }
	Token = string
)

const Max, min = 10, 1

var (
	ErrNope = fmt.Errorf(`raw
string`)
	_ = 1
)

func init() {}

func Generic[T any](v T) T { return v }
