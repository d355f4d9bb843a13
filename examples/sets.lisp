; sets.lisp: sets as lists without repeated elements.

(define (member x s) (cond ((= s nil) #f) ((= x (car s)) #t) (#t (member x (cdr s)))))
(define (adjoin x s) (if (member x s) s (cons x s)))
(define (union a b) (if (= a nil) b (adjoin (car a) (union (cdr a) b))))
(define (intersection a b) (cond ((= a nil) nil) ((member (car a) b) (cons (car a) (intersection (cdr a) b))) (#t (intersection (cdr a) b))))
(define (difference a b) (cond ((= a nil) nil) ((member (car a) b) (difference (cdr a) b)) (#t (cons (car a) (difference (cdr a) b)))))
(define (subset a b) (cond ((= a nil) #t) ((member (car a) b) (subset (cdr a) b)) (#t #f)))
(define (toset l) (if (= l nil) nil (adjoin (car l) (toset (cdr l)))))

(define fruit (quote (apple pear plum fig)))
(define red (quote (cherry apple plum strawberry)))
(union fruit red)
(intersection fruit red)
(difference fruit red)
(subset (quote (fig pear)) fruit)
(subset red fruit)
(toset (quote (1 2 1 3 2 4 1)))

; Sets of numbers work the same way, since = compares numbers by value.
(union (quote (1 2 3 4)) (quote (3 4 5 6)))
(intersection (toset (quote (1 2 2 3 5 8 13))) (quote (1 3 5 7 9 11 13)))
