; scopes.p.lisp: dynamic scope with define, static scope with definestat
; (repl-p; scopes.q.lisp is the same program in the names of repl-q).

(define rate 10)

; Both functions use the free name rate.
(define (dynamicprice n) (* n rate))
(definestat (staticprice n) (* n rate))
(dynamicprice 3)
(staticprice 3)

; A caller with a parameter named rate: the dynamic function sees the
; caller's binding, the static one the global binding it was defined with.
(define (withrate rate f n) (f n))
(withrate 2 (quote dynamicprice) 3)
(withrate 2 (quote staticprice) 3)

; A let binds names for its body the same way, seen by what it calls.
(let ((rate 5)) (dynamicprice 3))
(let ((rate 5)) (staticprice 3))

; An assignment changes the binding itself: both functions see it.
(setb rate 100)
(dynamicprice 3)
(staticprice 3)

; A new definition of rate hides the old one for the dynamic function only:
; the static function's closure still holds the old binding.
(define rate 7)
(dynamicprice 3)
(staticprice 3)

; printenv shows the closure after the static function.
(printenv)
